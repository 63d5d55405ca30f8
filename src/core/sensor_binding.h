// Binding the sensor library into the process-wide entry-point table.
#pragma once

#include <atomic>

#include "rigwatch/sensor_library.h"

namespace rigwatch {

// Every pointer is read and written atomically: a repeated init rebinds the
// table while other threads call through it.
struct SensorApi {
  std::atomic<InitializeFn> initialize{nullptr};
  std::atomic<ShutdownFn> shutdown{nullptr};
  std::atomic<GetDetailsFn> getDetails{nullptr};
  std::atomic<GetHardwareCountFn> getHardwareCount{nullptr};
  std::atomic<UpdateHardwareFn> updateHardware{nullptr};
  std::atomic<GetHardwareNameFn> getHardwareName{nullptr};
  std::atomic<GetReadingFn> getReading{nullptr};
};

// The library every init loads, relative to the working directory.
constexpr const char* kSensorLibraryPath = "lib/Corvane64.dll";

// The table shared by every object of every environment in the process:
// the library is process-wide and never unloaded.
SensorApi& processSensorApi();

// Loads the library at path and stores its seven entry points in api in
// binding order; a missing ordinal stores null over whatever was there.
// When the load fails the table is left as it stands. Returns whether the
// load succeeded.
bool bindSensorLibrary(SensorApi& api, const char* path);

// Whether every entry that readings and shutdown need is present. The details
// entry is optional.
bool hasRequiredEntries(const SensorApi& api);

}  // namespace rigwatch
