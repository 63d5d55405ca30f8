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
