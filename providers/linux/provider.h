// The provider's state behind the seven entry points: the items of the
// latest initialize, safe to use from several threads at once, and empty
// (every call reports nothing) before initialize and after shutdown.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery.h"
#include "file_reader.h"
#include "sensor_api.h"
#include "sensor_item.h"

namespace rigwatch::linux_provider {

class Provider {
 public:
  explicit Provider(std::unique_ptr<FileReader> files);
  ~Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  // Discovers the items again (so hot-plugged devices appear), opens the
  // files they read, and replaces the previous set, whose files it closes;
  // 0 on success.
  int32_t initialize(const Roots& roots);
  // Closes every file the items keep open, after refreshes in progress.
  void shutdown();

  int32_t hardwareCount() const;
  bool updateHardware(int32_t index);
  bool hardwareName(int32_t index, char* name, int32_t capacity) const;
  bool reading(int32_t category, int32_t index, int32_t slot, SensorReading* record) const;
  // The size protocol of getDetails: with no buffer, stores the text's size
  // with its NUL; with one, writes at most *size bytes, NUL included.
  void details(char* buffer, int32_t* size) const;

 private:
  // Never changed once published: only the items' readings move.
  struct Inventory {
    std::vector<std::unique_ptr<Item>> items;
    std::string details;
    // Each item's slot counts by category, side by side: the snapshot walk
    // asks for 4,096 slots per item, most of them empty, and this answers
    // those without reaching into the item.
    std::vector<std::array<uint16_t, kLastCategory>> slotCounts;
  };

  // The published inventory, held for the calling thread; null when there
  // is none.
  const Inventory* pinned() const;
  static void close(Inventory& retired);

  const std::unique_ptr<FileReader> files;
  // Guards `inventory`. Taken by initialize and shutdown, and by a thread's
  // first call after either; every other call only loads `published`.
  mutable std::mutex publishMutex;
  std::shared_ptr<Inventory> inventory;
  std::atomic<const Inventory*> published{nullptr};
};

}  // namespace rigwatch::linux_provider
