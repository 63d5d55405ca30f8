#include "addon/library_threads.h"

#include <algorithm>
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
      Slot* slot = idle.back();
      idle.pop_back();
      slot->call = std::move(call);
      slot->assigned.notify_one();
      return;
    }
    guard.unlock();
    auto* slot = new Slot{std::move(call), {}};
    try {
      std::thread([this, slot] { serve(slot); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the call is made here rather than lost, since
      // it may hold the library lock.
      std::function<void()> unserved = std::move(slot->call);
      delete slot;
      unserved();
    }
  }

 private:
  struct Slot {
    std::function<void()> call;
    std::condition_variable assigned;
  };

  static constexpr auto kIdleLifetime = std::chrono::seconds(10);

  void serve(Slot* slot) {
    for (;;) {
      slot->call();
      std::unique_lock<std::mutex> guard(mutex);
      slot->call = nullptr;
      idle.push_back(slot);
      if (!slot->assigned.wait_for(guard, kIdleLifetime,
                                   [slot] { return slot->call != nullptr; })) {
        idle.erase(std::find(idle.begin(), idle.end(), slot));
        guard.unlock();
        delete slot;
        return;
      }
    }
  }

  std::mutex mutex;
  std::vector<Slot*> idle;
};

// Never destroyed: idle threads wait on it while the process exits.
LibraryThreads& libraryThreads() {
  static LibraryThreads& threads = *new LibraryThreads();
  return threads;
}

}  // namespace

struct LibraryCalls::Wait {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  bool givenUp = false;
};

bool LibraryCalls::run(std::function<void()> call) {
  auto wait = std::make_shared<Wait>();
  bool waiting;
  {
    std::lock_guard<std::mutex> guard(mutex);
    waiting = !exiting;
    if (waiting) waits.insert(wait);
  }
  // Made even when nobody waits: the call may release what it holds.
  libraryThreads().run([wait, call = std::move(call)] {
    call();
    std::lock_guard<std::mutex> guard(wait->mutex);
    wait->finished = true;
    wait->ended.notify_one();
  });
  if (!waiting) return false;
  bool finished;
  {
    std::unique_lock<std::mutex> guard(wait->mutex);
    wait->ended.wait(guard, [&] { return wait->finished || wait->givenUp; });
    finished = wait->finished;
  }
  std::lock_guard<std::mutex> guard(mutex);
  waits.erase(wait);
  return finished;
}

void LibraryCalls::environmentExiting() {
  std::lock_guard<std::mutex> guard(mutex);
  exiting = true;
  for (const std::shared_ptr<Wait>& wait : waits) {
    std::lock_guard<std::mutex> waitGuard(wait->mutex);
    wait->givenUp = true;
    wait->ended.notify_one();
  }
}

}  // namespace rigwatch
