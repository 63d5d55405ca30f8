#include "discovery.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "text_values.h"
#include "unique_names.h"

namespace rigwatch::linux_provider {

std::string lastPathPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string relativeTo(const std::string& path, const std::string& base) {
  if (path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
      path[base.size()] == '/') {
    return path.substr(base.size() + 1);
  }
  return path;
}

bool isPermanentReadError(long result) {
  return result == -ENOENT || result == -ENOTDIR || result == -EISDIR || result == -ELOOP ||
         result == -EACCES || result == -EPERM;
}

std::optional<std::string> linkName(const FileReader& files, const std::string& path) {
  const std::optional<std::string> target = files.readLink(path);
  if (!target || target->empty()) return std::nullopt;
  return lastPathPart(*target);
}

std::optional<ConfigProblem> sysfsRootProblem(const FileReader& files, const Roots& roots) {
  if (files.isDirectory(roots.sysfs + "/class/hwmon") ||
      files.isDirectory(roots.sysfs + "/class/thermal")) {
    return std::nullopt;
  }
  return ConfigProblem{roots.sysfs, 0,
                       "holds neither class/hwmon nor class/thermal, so no sensor chip or "
                       "thermal zone is read"};
}

std::vector<std::unique_ptr<Item>> discoverItems(const FileReader& files, const Roots& roots,
                                                 const SensorsConfig& config,
                                                 std::vector<std::unique_ptr<Item>> nvidiaGpus) {
  std::vector<std::unique_ptr<Item>> items;
  std::optional<std::string> cpuModel;
  if (auto cpu = discoverCpu(files, roots)) {
    cpuModel = cpu->info().model;
    items.push_back(std::move(cpu));
  }
  if (auto memory = discoverMemory(files, roots)) items.push_back(std::move(memory));

  std::set<std::string> chipNames;
  for (auto& chip : discoverHwmonChips(files, roots, config, cpuModel, &chipNames))
    items.push_back(std::move(chip));
  for (auto& gpu : nvidiaGpus) items.push_back(std::move(gpu));
  for (auto& battery : discoverBatteries(files, roots)) items.push_back(std::move(battery));
  if (auto zones = discoverThermalZones(files, roots, chipNames)) items.push_back(std::move(zones));

  // Chips are named apart by their bus address already; this only guards
  // against the odd machine where two items still meet under one name.
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->info().name);
  makeUnique(names, {}, kNameBytes - 1);
  for (std::size_t i = 0; i < items.size(); ++i) items[i]->rename(names[i]);
  return items;
}

}  // namespace rigwatch::linux_provider
