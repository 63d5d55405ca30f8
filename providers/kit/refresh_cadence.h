// Whether refreshes come back to back. A snapshot refreshes the items one
// after another in rising order; a caller that takes snapshots in quick
// succession (or several at once) gains from threads that stay awake
// between the refreshes and from callers that watch a refresh rather than
// sleep through it, while one that takes a snapshot a second would pay for
// that spinning with as much CPU again as the reads, for nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace rigwatch::provider_kit {

class RefreshCadence {
 public:
  // A round begins with a refresh of an item not after the one refreshed
  // before (the next snapshot, or another at once); it comes back to back
  // when it begins within kBackToBack of the end of the refresh before it,
  // and so do the other refreshes of the round. Races between snapshots at
  // once only ever mistake one round.
  bool begin(int32_t index) {
    const int64_t now = ticks();
    const int32_t previous = lastIndex.exchange(index, std::memory_order_relaxed);
    if (index <= previous) {
      const bool soon = now - lastEnd.load(std::memory_order_relaxed) < kBackToBack.count() ||
                        inProgress.load(std::memory_order_relaxed) > 0;
      backToBack.store(soon, std::memory_order_relaxed);
    }
    inProgress.fetch_add(1, std::memory_order_relaxed);
    return backToBack.load(std::memory_order_relaxed);
  }

  void end() {
    inProgress.fetch_sub(1, std::memory_order_relaxed);
    lastEnd.store(ticks(), std::memory_order_relaxed);
  }

 private:
  // Between the last refresh of one snapshot and the first of the next come
  // the rest of the walk, the snapshot's text and the caller's turn: well
  // under this on a machine of thousands of sensors, and far shorter than
  // any polling interval.
  static constexpr std::chrono::nanoseconds kBackToBack = std::chrono::milliseconds(5);

  static int64_t ticks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::atomic<int32_t> lastIndex{INT32_MAX};
  std::atomic<int64_t> lastEnd{INT64_MIN / 2};
  std::atomic<int32_t> inProgress{0};
  std::atomic<bool> backToBack{false};
};

}  // namespace rigwatch::provider_kit
