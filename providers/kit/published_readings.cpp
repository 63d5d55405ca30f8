/*
 * Passes readings to readers without a lock: publish keeps the count odd while it stores, and read
 * retries until the same even count stands before and after its loads.
 */
#include "published_readings.h"

#include <thread>

namespace rigwatch::provider_kit {

PublishedReadings::PublishedReadings(std::size_t count)
    : count(count), slots(std::make_unique<Slot[]>(count)) {}

void PublishedReadings::publish(const Readings& fresh) {
  const uint32_t start = sequence.load(std::memory_order_relaxed);
  // From 4 the count goes to 5 here and to 6 at the end, so a reader that began at 4 and met one
  // of these stores tries again.
  sequence.store(start + 1, std::memory_order_relaxed);
  for (std::size_t index = 0; index < count && index < fresh.size(); ++index) {
    slots[index].value.store(fresh[index].value_or(0.0), std::memory_order_release);
    slots[index].valid.store(fresh[index].has_value(), std::memory_order_release);
  }
  sequence.store(start + 2, std::memory_order_release);
}

bool PublishedReadings::read(std::size_t index, double& value) const {
  if (index >= count) return false;
  for (unsigned attempt = 0;; ++attempt) {
    const uint32_t before = sequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
      const double read = slots[index].value.load(std::memory_order_acquire);
      const bool valid = slots[index].valid.load(std::memory_order_acquire);
      if (sequence.load(std::memory_order_relaxed) == before) {
        // Written even when the slot is not valid, as 0.0 then; an index out of range leaves it
        // untouched.
        value = read;
        return valid;
      }
    }
    // A publish is a few dozen stores; a writer that was preempted in one
    // gets the processor back sooner when readers step aside.
    if (attempt >= 64) std::this_thread::yield();
  }
}

}  // namespace rigwatch::provider_kit
