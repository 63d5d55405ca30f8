// A device's runtime power state, its power/runtime_status. A device in
// runtime suspend (a discrete GPU between uses) wakes when one of its files
// is opened or read, a kept descriptor's read included; this file is the
// power core's own and reading it leaves the device asleep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "file_reader.h"
#include "kept_file.h"

namespace rigwatch::provider_kit {

// Whether a power state's text says the device sleeps.
bool saysSuspended(std::string_view state);

class DevicePower {
 public:
  // sensor: the item's Suspended reading, the one it has while the device
  // sleeps.
  DevicePower(std::string path, std::size_t sensor);

  std::size_t sensor() const { return suspendedSensor; }
  const std::string& statePath() const { return path; }

  // Kept open as the item's other files are, so that looking costs one
  // pread a refresh.
  void open(const FileReader& files, DescriptorBudget& budget) { file.open(files, budget); }
  void close() { file.close(); }

  // For a refresh, before anything else it reads. A state that cannot be
  // read is taken for awake: the refresh reads as it would without one.
  bool suspended(const FileReader& files);

 private:
  std::string path;
  KeptFiles file;
  std::size_t suspendedSensor;
};

}  // namespace rigwatch::provider_kit
