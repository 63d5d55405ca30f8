#include "sensors_config_files.h"

#include <utility>

namespace rigwatch::linux_provider {

namespace {

void addReadableFile(const FileReader& files, SensorsConfig& config, const std::string& path) {
  WholeFile file = files.readRegularFile(path, kMaxSensorsConfigBytes);
  if (file.text) {
    config.addFile(path, *file.text);
  } else {
    config.addProblem({path, 0, std::move(file.refusal)});
  }
}

void addFolder(const FileReader& files, SensorsConfig& config, const std::string& folder) {
  for (const std::string& entry : files.listDirectory(folder)) {
    const std::string path = folder + "/" + entry;
    if (entry.front() == '.' || files.isDirectory(path)) continue;
    addReadableFile(files, config, path);
  }
}

}  // namespace

SensorsConfig loadSensorsConfig(const FileReader& files, const std::string& setting,
                                const std::string& etc) {
  SensorsConfig config;
  if (setting == kNoSensorsConfig) return config;
  if (!setting.empty()) {
    // An empty part (a doubled or trailing separator) names nothing.
    for (std::size_t start = 0; start <= setting.size();) {
      std::size_t end = setting.find(kSensorsConfigSeparator, start);
      if (end == std::string::npos) end = setting.size();
      const std::string path = setting.substr(start, end - start);
      if (!path.empty()) {
        if (files.isDirectory(path)) {
          addFolder(files, config, path);
        } else {
          addReadableFile(files, config, path);
        }
      }
      start = end + 1;
    }
    return config;
  }
  for (const char* name : {"/sensors3.conf", "/sensors.conf"}) {
    if (files.resolvePath(etc + name)) {
      addReadableFile(files, config, etc + name);
      break;
    }
  }
  addFolder(files, config, etc + "/sensors.d");
  return config;
}

}  // namespace rigwatch::linux_provider
