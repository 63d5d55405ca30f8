#include "core/library_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace rigwatch {

void startDetachedThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

struct LibraryThreads::Slot {
  std::function<void()> call;  // written under the mutex, before `assigned`
  bool stayAwake = false;      // likewise: the call came back to back
  std::atomic<bool> assigned{false};
  bool sleeping = false;  // guarded by the mutex
  std::condition_variable woken;
};

namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(10);
// How long a thread that made a call stays awake for the next one. Waking a
// sleeping thread costs the waker a system call and, on virtual machines,
// tens of microseconds; a caller that reads in quick succession (a read
// awaited after another, a burst) finds the thread awake instead.
constexpr auto kStayAwake = std::chrono::microseconds(200);
// Only a call that came back to back is followed by staying awake: one made
// while another runs or within this long of the end of the one before. The
// threads of a caller that reads once a second would only spin for nothing,
// as long again as a small call takes.
constexpr auto kBackToBack = std::chrono::milliseconds(1);

}  // namespace

LibraryThreads::LibraryThreads(ThreadStarter startThread) : startThread(std::move(startThread)) {}

void LibraryThreads::run(std::function<void()> call) {
  std::unique_lock<std::mutex> guard(mutex);
  const bool backToBack = running > 0 || std::chrono::steady_clock::now() - lastCallEnded < kBackToBack;
  if (!idle.empty()) {
    std::shared_ptr<Slot> slot = std::move(idle.back());
    idle.pop_back();
    slot->call = std::move(call);
    slot->stayAwake = backToBack;
    ++running;
    slot->assigned.store(true, std::memory_order_release);
    // A thread still awake sees the flag by itself. A sleeping one is woken
    // after the unlock: woken under it, it would only block on the mutex
    // again, and the caller would pay a second wake for it.
    const bool wake = slot->sleeping;
    guard.unlock();
    if (wake) slot->woken.notify_one();
    return;
  }
  ++running;
  guard.unlock();
  auto slot = std::make_shared<Slot>();
  slot->call = std::move(call);
  slot->stayAwake = backToBack;
  try {
    startThread([this, slot] { serve(slot); });
  } catch (const std::system_error& error) {
    guard.lock();
    --running;
    throw std::runtime_error(std::string("no thread could be started for the sensor library: ") +
                             error.what());
  }
}

void LibraryThreads::serve(const std::shared_ptr<Slot>& slot) {
  for (;;) {
    slot->call();
    std::unique_lock<std::mutex> guard(mutex);
    slot->call = nullptr;
    slot->assigned.store(false, std::memory_order_relaxed);
    const bool stayAwake = slot->stayAwake;
    idle.push_back(slot);
    --running;
    const auto ended = std::chrono::steady_clock::now();
    lastCallEnded = ended;
    guard.unlock();

    const auto awakeUntil = ended + kStayAwake;
    while (stayAwake && !slot->assigned.load(std::memory_order_acquire) &&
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

LibraryThreads& processLibraryThreads() {
  static LibraryThreads& threads = *new LibraryThreads();
  return threads;
}

void LibraryLane::run(std::function<void()> call) {
  // Held while the call is handed over, so that a call is only ever queued
  // behind `limit` calls that really run and will drain it; a call whose
  // handing throws never takes a place, or the lane would count a call that
  // never runs and, after `limit` of them, serve no more.
  std::lock_guard<std::mutex> guard(mutex);
  if (running == limit) {
    if (waiting.size() == queueLimit) {
      throw LaneFull("the sensor library is not keeping up: " + std::to_string(queueLimit) + " " +
                     calls + " calls already wait behind " + std::to_string(limit) +
                     " that have not returned, so this one was refused; try again once they have");
    }
    waiting.push_back(std::move(call));
    return;
  }
  threads.run([this, call = std::move(call)]() mutable { drain(std::move(call)); });
  ++running;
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
// How many calls each lane keeps waiting. Calls queue only behind four that
// are still inside the library, so a lane that fills is one whose library
// has stopped answering: a program that polls status() against it would
// otherwise heap up calls without end. A thousand is far above any burst a
// program makes on purpose (the bench's 64 status() at once; serve and the
// command have one read out at a time), and a full queue holds about 0.6 MB
// of waiting calls.
constexpr std::size_t kLaneQueueLimit = 1024;

}  // namespace

// Never destroyed, like the threads that use them.
LibraryLane& processLibraryReads() {
  static LibraryLane& reads = *new LibraryLane("status() and details()", kLaneWidth, kLaneQueueLimit);
  return reads;
}

LibraryLane& processLibraryInits() {
  static LibraryLane& inits = *new LibraryLane("init()", kLaneWidth, kLaneQueueLimit);
  return inits;
}

}  // namespace rigwatch
