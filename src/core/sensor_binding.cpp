/*
 * Fills a process-wide table of atomic function pointers from a loaded library, one ordinal at a
 * time. A successful bind proves only that the library loaded, so hasRequiredEntries tests the
 * pointers separately.
 */
#include "core/sensor_binding.h"

#include "core/library_loader.h"

namespace rigwatch {

SensorApi& processSensorApi() {
  // Built on the first call; the language makes racing first callers wait for that one
  // construction.
  static SensorApi api;
  return api;
}

namespace {

template <typename Fn>
void bindEntry(std::atomic<Fn>& entry, LibraryHandle library, Ordinal ordinal) {
  void* address = resolveOrdinal(library, static_cast<uint16_t>(ordinal));
  // The release store pairs with the acquire loads in hasRequiredEntries and in the snapshot walk.
  entry.store(reinterpret_cast<Fn>(address), std::memory_order_release);
}

}  // namespace

bool bindSensorLibrary(SensorApi& api, const char* path) {
  LibraryHandle library = loadLibrary(path);
  if (library == nullptr) return false;
  bindEntry(api.initialize, library, Ordinal::initialize);
  bindEntry(api.shutdown, library, Ordinal::shutdown);
  bindEntry(api.getDetails, library, Ordinal::getDetails);
  bindEntry(api.getHardwareCount, library, Ordinal::getHardwareCount);
  bindEntry(api.updateHardware, library, Ordinal::updateHardware);
  bindEntry(api.getHardwareName, library, Ordinal::getHardwareName);
  bindEntry(api.getReading, library, Ordinal::getReading);
  // Still true when ordinals were missing; their entries are now null.
  return true;
}

bool hasRequiredEntries(const SensorApi& api) {
  return api.initialize.load(std::memory_order_acquire) != nullptr &&
         api.shutdown.load(std::memory_order_acquire) != nullptr &&
         api.getHardwareCount.load(std::memory_order_acquire) != nullptr &&
         api.updateHardware.load(std::memory_order_acquire) != nullptr &&
         api.getHardwareName.load(std::memory_order_acquire) != nullptr &&
         api.getReading.load(std::memory_order_acquire) != nullptr;
}

}  // namespace rigwatch
