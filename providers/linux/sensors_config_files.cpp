#include "sensors_config_files.h"

#include <cstring>
#include <optional>

namespace rigwatch::linux_provider {

namespace {

void addReadableFile(const FileReader& files, SensorsConfig& config, const std::string& path) {
  if (const std::optional<std::string> text = files.readFile(path)) {
    config.addFile(path, *text);
  } else {
    config.addProblem({path, 0, "cannot be read: " + std::string(std::strerror(errno))});
  }
}

}  // namespace

SensorsConfig loadSensorsConfig(const FileReader& files, const std::string& setting,
                                const std::string& etc) {
  SensorsConfig config;
  if (setting == kNoSensorsConfig) return config;
  if (!setting.empty()) {
    addReadableFile(files, config, setting);
    return config;
  }
  for (const char* name : {"/sensors3.conf", "/sensors.conf"}) {
    if (files.resolvePath(etc + name)) {
      addReadableFile(files, config, etc + name);
      break;
    }
  }
  const std::string folder = etc + "/sensors.d";
  for (const std::string& entry : files.listDirectory(folder)) {
    if (entry.front() == '.' || files.isDirectory(folder + "/" + entry)) continue;
    addReadableFile(files, config, folder + "/" + entry);
  }
  return config;
}

}  // namespace rigwatch::linux_provider
