#include "core/library_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rigwatch {

namespace {

// Threads that make library calls, shared by every environment. A thread
// idle for a while ends; a thread stuck in the library stays stuck, and the
// process's exit does not wait for it.
class LibraryThreads {
 public:
  void run(std::function<void()> call) {
    std::unique_lock<std::mutex> guard(mutex);
    if (!idle.empty()) {
      std::shared_ptr<Slot> slot = std::move(idle.back());
      idle.pop_back();
      slot->call = std::move(call);
      slot->assigned.store(true, std::memory_order_release);
      // A thread still awake sees the flag by itself. A sleeping one is woken
      // after the unlock: woken under it, it would only block on the mutex
      // again, and the caller would pay a second wake for it.
      const bool wake = slot->sleeping;
      guard.unlock();
      if (wake) slot->woken.notify_one();
      return;
    }
    guard.unlock();
    auto slot = std::make_shared<Slot>();
    slot->call = std::move(call);
    try {
      std::thread([this, slot] { serve(slot); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the call is made here rather than lost, since
      // it may hold the library lock.
      std::function<void()> unserved = std::move(slot->call);
      unserved();
    }
  }

 private:
  struct Slot {
    std::function<void()> call;  // written under the mutex, before `assigned`
    std::atomic<bool> assigned{false};
    bool sleeping = false;  // guarded by the mutex
    std::condition_variable woken;
  };

  static constexpr auto kIdleLifetime = std::chrono::seconds(10);
  // How long a thread that made a call stays awake for the next one. Waking
  // a sleeping thread costs the waker a system call and, on virtual
  // machines, tens of microseconds; a caller that reads in quick succession
  // (a read awaited after another, a burst) finds the thread awake instead.
  static constexpr auto kStayAwake = std::chrono::microseconds(200);

  void serve(const std::shared_ptr<Slot>& slot) {
    for (;;) {
      slot->call();
      std::unique_lock<std::mutex> guard(mutex);
      slot->call = nullptr;
      slot->assigned.store(false, std::memory_order_relaxed);
      idle.push_back(slot);
      guard.unlock();

      const auto awakeUntil = std::chrono::steady_clock::now() + kStayAwake;
      while (!slot->assigned.load(std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < awakeUntil) {
        std::this_thread::yield();
      }

      guard.lock();
      slot->sleeping = true;
      const bool assigned = slot->woken.wait_for(
          guard, kIdleLifetime, [&slot] { return slot->assigned.load(std::memory_order_relaxed); });
      slot->sleeping = false;
      if (!assigned) {
        idle.erase(std::find(idle.begin(), idle.end(), slot));
        return;
      }
    }
  }

  std::mutex mutex;
  // The most recently idle last: it is the next one taken, so the threads
  // that work stay warm and the others age out.
  std::vector<std::shared_ptr<Slot>> idle;
};

// Never destroyed: idle threads wait on it while the process exits.
LibraryThreads& libraryThreads() {
  static LibraryThreads& threads = *new LibraryThreads();
  return threads;
}

}  // namespace

void runOnLibraryThread(std::function<void()> call) { libraryThreads().run(std::move(call)); }

void LibraryLane::run(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (running == limit) {
      waiting.push_back(std::move(call));
      return;
    }
    ++running;
  }
  runOnLibraryThread([this, call = std::move(call)]() mutable { drain(std::move(call)); });
}

void LibraryLane::drain(std::function<void()> call) {
  for (;;) {
    call();
    std::lock_guard<std::mutex> guard(mutex);
    if (waiting.empty()) {
      --running;
      return;
    }
    call = std::move(waiting.front());
    waiting.pop_front();
  }
}

namespace {
constexpr std::size_t kLaneWidth = 4;
}  // namespace

// Never destroyed, like the threads that use them.
LibraryLane& processLibraryReads() {
  static LibraryLane& reads = *new LibraryLane(kLaneWidth);
  return reads;
}

LibraryLane& processLibraryInits() {
  static LibraryLane& inits = *new LibraryLane(kLaneWidth);
  return inits;
}

}  // namespace rigwatch
