// How many slots of each category every item of the published inventory
// numbers, read with a few loads and no lock for any number of items: the
// snapshot walk asks for 4,096 slots per item, nearly all of them empty, and
// this answers those without a reference to the inventory. Taking a
// reference per slot, under a mutex, cost every item 4,096 round trips of
// that mutex whatever its sensors, and four walks at once contended on it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rigwatch/sensor_library.h"

namespace rigwatch::provider_kit {

class SlotCounts {
 public:
  // Each item's slot count per category, kFirstCategory first.
  using ItemCounts = std::array<uint16_t, kLastCategory - kFirstCategory + 1>;

  SlotCounts();

  // One writer at a time. Readers may see the counts before or after it,
  // or some of each: a slot they call filled is looked up in an inventory
  // the caller holds, which answers for itself.
  void publish(const std::vector<ItemCounts>& items);

  // Whether slot `slot` of category `category` of item `item` may hold a
  // reading; false for any item, category or slot out of range.
  bool mayBeFilled(int32_t category, int32_t item, int32_t slot) const {
    const Table* table = current.load(std::memory_order_acquire);
    const auto index = static_cast<uint32_t>(item);
    const auto column = static_cast<uint32_t>(category - kFirstCategory);
    if (index >= table->capacity || column >= kColumns) return false;
    return static_cast<uint32_t>(slot) <
           table->counts[index * kColumns + column].load(std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kColumns = std::tuple_size_v<ItemCounts>;

  struct Table {
    explicit Table(std::size_t capacity);
    const std::size_t capacity;  // items
    const std::unique_ptr<std::atomic<uint16_t>[]> counts;
    std::size_t used = 0;  // items the last publish wrote, for the writer
  };

  std::atomic<const Table*> current;
  // Every table made, the current one last. A reader may go on looking at
  // an older one after a larger one took its place, so none is freed before
  // the provider; each is at least twice the one before, so together they
  // take less than twice the largest (16 bytes an item).
  std::vector<std::unique_ptr<Table>> tables;
};

}  // namespace rigwatch::provider_kit
