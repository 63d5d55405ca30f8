#include <array>
#include <utility>

#include "attribute_source.h"
#include "discovery.h"
#include "text_values.h"

namespace rigwatch::linux_provider {

namespace {

// What a battery reports, from the power_supply class (microvolt,
// microampere, microwatt; capacity in percent).
struct BatteryAttribute {
  const char* file;
  const char* label;
  ReadingCategory category;
  const char* unit;
  AttributeFile::Kind kind;
  double divisor;
  const char* expected;
};
constexpr std::array<BatteryAttribute, 5> kBatteryAttributes = {{
    {"capacity", "Charge Level", kOther, "%", AttributeFile::Kind::kNumber, 1.0, ""},
    {"voltage_now", "Voltage", kVoltage, "V", AttributeFile::Kind::kNumber, 1e6, ""},
    {"current_now", "Current", kCurrent, "A", AttributeFile::Kind::kNumber, 1e6, ""},
    {"power_now", "Power", kPower, "W", AttributeFile::Kind::kNumber, 1e6, ""},
    {"status", "Charging", kOther, "Yes/No", AttributeFile::Kind::kTextEquals, 1.0, "Charging"},
}};

}  // namespace

std::vector<std::unique_ptr<Item>> discoverBatteries(const FileReader& files, const Roots& roots) {
  const std::string classFolder = roots.sysfs + "/class/power_supply";
  std::vector<std::unique_ptr<Item>> items;
  for (const std::string& entry : files.listDirectory(classFolder)) {
    const std::string folder = classFolder + "/" + entry;
    if (readAttributeText(files, folder + "/type") != std::optional<std::string>("Battery"))
      continue;

    ItemInfo info;
    info.name = fieldSafeText(entry, kNameBytes);
    const auto manufacturer = readAttributeText(files, folder + "/manufacturer");
    const auto model = readAttributeText(files, folder + "/model_name");
    if (manufacturer && !manufacturer->empty() && model && !model->empty()) {
      info.model = fieldSafeText(*manufacturer + " " + *model, kLabelBytes);
    } else if (model && !model->empty()) {
      info.model = fieldSafeText(*model, kLabelBytes);
    }
    if (auto device = files.resolvePath(folder + "/device")) {
      info.driver = linkName(files, *device + "/driver");
    }
    info.source = folder;

    std::vector<AttributeFile> attributeFiles;
    for (const BatteryAttribute& attribute : kBatteryAttributes) {
      const std::string path = folder + "/" + attribute.file;
      const long result = files.checkReadable(path);
      if (result < 0 && isPermanentReadError(result)) continue;
      info.sensors.push_back(
          {attribute.category, attribute.label, attribute.unit, attribute.file, std::nullopt});
      attributeFiles.push_back({path,
                                attribute.kind,
                                1,
                                attribute.divisor,
                                attribute.expected,
                                nullptr,
                                {},
                                std::nullopt});
    }
    if (info.sensors.empty()) continue;
    items.push_back(std::make_unique<Item>(
        std::move(info), std::make_unique<AttributeSource>(std::move(attributeFiles))));
  }
  return items;
}

}  // namespace rigwatch::linux_provider
