// Which lm-sensors configuration files the provider reads, as libsensors
// reads them: /etc/sensors3.conf (or /etc/sensors.conf where it is absent),
// then every file of /etc/sensors.d in name order.
#pragma once

#include <cstddef>
#include <string>

#include "file_reader.h"
#include "sensors_config.h"

namespace rigwatch::linux_provider {

// The value of RIGWATCH_SENSORS_CONFIG that reads no configuration.
constexpr const char kNoSensorsConfig[] = "none";

// The largest configuration file read. Real ones are tens of kilobytes;
// what a file says takes 4 to 20 times its size once parsed.
constexpr std::size_t kMaxSensorsConfigBytes = 1024 * 1024;

// setting is the variable's value: empty for lm-sensors' own files,
// kNoSensorsConfig for none, else the one file to read. A file that is
// named but cannot be read, is not a regular file (a FIFO, socket, device or
// folder) or is over kMaxSensorsConfigBytes is a problem of the result, and
// is not read. Folders in sensors.d are passed over, as libsensors does.
SensorsConfig loadSensorsConfig(const FileReader& files, const std::string& setting,
                                const std::string& etc = "/etc");

}  // namespace rigwatch::linux_provider
