// Which lm-sensors configuration files the provider reads, as libsensors
// reads them: /etc/sensors3.conf (or /etc/sensors.conf where it is absent),
// then every file of /etc/sensors.d in name order; or the files and folders
// RIGWATCH_SENSORS_CONFIG names instead.
#pragma once

#include <cstddef>
#include <string>

#include "file_reader.h"
#include "sensors_config.h"
#include "on_kit.h"

namespace rigwatch::linux_provider {

// The value of RIGWATCH_SENSORS_CONFIG that reads no configuration.
constexpr const char kNoSensorsConfig[] = "none";

// What stands between the paths of a list in RIGWATCH_SENSORS_CONFIG, as
// in PATH.
constexpr char kSensorsConfigSeparator = ':';

// The largest configuration file read. Real ones are tens of kilobytes,
// and what a file says takes several times its size once parsed
// (bench/README.md has the figure), so the cap bounds the memory too.
constexpr std::size_t kMaxSensorsConfigBytes = 1024 * 1024;

// setting is the variable's value: empty for lm-sensors' own files,
// kNoSensorsConfig for none, else the paths to read instead, parted by
// kSensorsConfigSeparator and read in that order: a file, or a folder whose
// files are read as sensors.d's are (in name order, names that start with a
// dot left out, folders in it passed over, as libsensors does). A file
// that cannot be read, is not a regular file (a FIFO, socket or device) or
// is over kMaxSensorsConfigBytes is a problem of the result, and is not
// read; so is a main file in etc that is a folder.
SensorsConfig loadSensorsConfig(const FileReader& files, const std::string& setting,
                                const std::string& etc = "/etc");

}  // namespace rigwatch::linux_provider
