// Keeps the JavaScript thread polling its event loop, rather than sleeping
// in it, while library calls of its environment are on their way. A thread
// that sleeps through a read pays for it when the outcome arrives: waking it
// takes tens of microseconds on virtual machines, and it then handles the
// outcome on a cold core, several times slower than on a warm one. Polling
// costs the thread's core for as long as it lasts, so it is bounded: a read
// that outlasts the window is waited for asleep, as are the reads after it
// until one comes back within the window again.
#pragma once

#include <node_api.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace rigwatch {

class BusyPoll {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::milliseconds(5);
  // How long one turn of the loop waits for an outcome before it goes on to
  // the loop's other events, which therefore wait at most this much longer.
  static constexpr auto kSlice = std::chrono::microseconds(50);

  // Outcomes counted as they are queued for the JavaScript thread and as it
  // takes them: a turn of the loop waiting for one ends once more are queued
  // than taken.
  struct Arrivals {
    std::atomic<std::uint64_t> queued{0};  // by the delivering threads, before they queue
    std::uint64_t taken = 0;               // JavaScript thread only
  };

  // JavaScript thread. Null when the loop or its handle cannot be had; the
  // reads then wait asleep. The environment's teardown closes and frees it.
  static BusyPoll* open(napi_env env, std::shared_ptr<const Arrivals> arrivals);

  // JavaScript thread: a call was handed to a library thread, or its outcome
  // arrived after `roundTrip`, with `callsStillOut` or none.
  void callStarted();
  void callEnded(Clock::duration roundTrip, bool callsStillOut);

  BusyPoll(const BusyPoll&) = delete;
  BusyPoll& operator=(const BusyPoll&) = delete;
  // Frees the handle's storage, which must be closed or never initialised.
  ~BusyPoll();

 private:
  BusyPoll() = default;

  void start();
  void stop();
  static void onIdle(void* idle);
  static void closeAtTeardown(napi_async_cleanup_hook_handle hook, void* poll);
  static void onClosed(void* idle);

  // libuv storage of an idle handle; polling runs while it is started.
  void* idle = nullptr;
  std::shared_ptr<const Arrivals> arrivals;
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  bool polling = false;
  // The last window ran out with calls still out, or the last call outlasted
  // it: later calls are not polled for until one comes back in time.
  bool callsOutlastWindow = false;
  Clock::time_point deadline;
};

}  // namespace rigwatch
