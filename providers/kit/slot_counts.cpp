#include "slot_counts.h"

#include <algorithm>

namespace rigwatch::provider_kit {

namespace {

// The first table's room, enough for most machines' items.
constexpr std::size_t kFirstCapacity = 64;

}  // namespace

SlotCounts::Table::Table(std::size_t capacity)
    : capacity(capacity), counts(std::make_unique<std::atomic<uint16_t>[]>(capacity * kColumns)) {}

SlotCounts::SlotCounts() {
  tables.push_back(std::make_unique<Table>(kFirstCapacity));
  current.store(tables.back().get(), std::memory_order_release);
}

void SlotCounts::publish(const std::vector<ItemCounts>& items) {
  Table* table = tables.back().get();
  if (items.size() > table->capacity) {
    tables.push_back(std::make_unique<Table>(std::max(items.size(), 2 * table->capacity)));
    table = tables.back().get();
  }
  // Past the new items, only what the previous publish wrote needs clearing.
  const std::size_t written = std::max(items.size(), table->used);
  for (std::size_t item = 0; item < written; ++item) {
    for (std::size_t column = 0; column < kColumns; ++column) {
      const uint16_t count = item < items.size() ? items[item][column] : 0;
      table->counts[item * kColumns + column].store(count, std::memory_order_relaxed);
    }
  }
  table->used = items.size();
  // A table is filled before a reader can find it.
  current.store(table, std::memory_order_release);
}

}  // namespace rigwatch::provider_kit
