#include <algorithm>
#include <set>
#include <utility>

#include "attribute_source.h"
#include "discovery.h"
#include "text_values.h"
#include "unique_names.h"

namespace rigwatch::linux_provider {

namespace {

// The kernel gives a thermal zone a hwmon device of its own (named after the
// zone's type, with dashes made underscores), unless its driver asks for
// none, as x86_pkg_temp and most wireless and SoC drivers do.
bool hasHwmonTwin(const FileReader& files, const std::string& zone, const std::string& type,
                  const std::set<std::string>& hwmonNames) {
  const std::vector<std::string> entries = files.listDirectory(zone);
  if (std::any_of(entries.begin(), entries.end(),
                  [](const std::string& entry) { return entry.compare(0, 5, "hwmon") == 0; })) {
    return true;
  }
  std::string asHwmonName = type;
  std::replace(asHwmonName.begin(), asHwmonName.end(), '-', '_');
  return !type.empty() && hwmonNames.count(asHwmonName) != 0;
}

}  // namespace

std::unique_ptr<Item> discoverThermalZones(const FileReader& files, const Roots& roots,
                                           const std::set<std::string>& hwmonChipNames) {
  const std::string classFolder = roots.sysfs + "/class/thermal";
  ItemInfo info;
  info.name = "thermal";
  info.source = classFolder;
  std::vector<AttributeFile> attributeFiles;
  std::vector<std::string> labels;
  std::vector<std::string> zones;
  for (const std::string& entry : files.listDirectory(classFolder)) {
    if (entry.compare(0, 12, "thermal_zone") != 0) continue;
    const std::string zone = classFolder + "/" + entry;
    const std::string type = readAttributeText(files, zone + "/type").value_or("");
    if (hasHwmonTwin(files, zone, type, hwmonChipNames)) continue;
    const std::string path = zone + "/temp";
    const long result = files.checkReadable(path);
    if (result < 0 && isPermanentReadError(result)) continue;
    std::string label = fieldSafeText(type, kLabelBytes);
    labels.push_back(label.empty() ? entry : label);
    zones.push_back(entry);
    info.sensors.push_back({kTemperature, "",
                            "\xC2\xB0"
                            "C",
                            entry + "/temp", std::nullopt});
    attributeFiles.push_back(
        {path, AttributeFile::Kind::kTemperature, 1, 1e3, "", nullptr, {}, std::nullopt});
  }
  if (info.sensors.empty()) return nullptr;
  makeUnique(labels, zones, kLabelBytes - 1);
  for (std::size_t i = 0; i < labels.size(); ++i) info.sensors[i].label = labels[i];
  return std::make_unique<Item>(std::move(info),
                                std::make_unique<AttributeSource>(std::move(attributeFiles)));
}

}  // namespace rigwatch::linux_provider
