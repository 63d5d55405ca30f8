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

// What the calling thread knows of the inventory it last used (see
// Provider::pinned): its address, and beside it what answers an empty slot,
// so that the commonest call of the snapshot walk reads a few words of its
// own and one of the provider. A plain word in the static TLS block: one
// load, where the dynamic model costs a call into the loader.
struct ThreadPin {
  const void* inventory = nullptr;
  std::size_t itemCount = 0;
  const std::array<uint16_t, kLastCategory>* slotCounts = nullptr;
};
inline thread_local ThreadPin threadPin __attribute__((tls_model("initial-exec")));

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
  // Inline for the walk's empty slots; the rest goes to readingOfItem.
  bool reading(int32_t category, int32_t index, int32_t slot, SensorReading* record) const {
    const void* live = published.load(std::memory_order_acquire);
    const ThreadPin& pin = threadPin;
    if (live != nullptr && live == pin.inventory && record != nullptr) {
      const auto item = static_cast<uint32_t>(index);
      const auto column = static_cast<uint32_t>(category - kFirstCategory);
      if (item >= pin.itemCount || column >= kLastCategory ||
          static_cast<uint32_t>(slot) >= pin.slotCounts[item][column]) {
        record->present = 0;
        return false;
      }
    }
    return readingOfItem(category, index, slot, record);
  }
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
  bool readingOfItem(int32_t category, int32_t index, int32_t slot, SensorReading* record) const;
  static void close(Inventory& retired);

  const std::unique_ptr<FileReader> files;
  // Guards `inventory`. Taken by initialize and shutdown, and by a thread's
  // first call after either; every other call only loads `published`.
  mutable std::mutex publishMutex;
  std::shared_ptr<Inventory> inventory;
  std::atomic<const Inventory*> published{nullptr};
};

}  // namespace rigwatch::linux_provider
