#include "provider_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace rigwatch::provider_kit {

namespace {

// An idle thread ends after this long without a job.
constexpr std::chrono::seconds kIdleLifetime{10};
// How long a thread that did a job stays awake for the next one: a snapshot
// refreshes its items one after another, and waking a sleeping thread costs
// the waker a system call and, on virtual machines, tens of microseconds,
// for each item.
constexpr std::chrono::microseconds kStayAwake{200};

}  // namespace

struct ProviderThreads::Slot {
  // Written by run() under the pool's mutex, before `assigned`; cleared by
  // the slot's own thread before the slot goes back to `idle`.
  std::function<void()> job;
  bool stayAwake = true;  // written by run() as `job` is
  std::atomic<bool> assigned{false};
  bool sleeping = false;  // under the pool's mutex
  std::condition_variable woken;
};

std::shared_ptr<ProviderThreads> ProviderThreads::make(std::size_t most) {
  return std::shared_ptr<ProviderThreads>(new ProviderThreads(most));
}

bool ProviderThreads::run(bool stayAwake, std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!idle.empty()) {
    std::shared_ptr<Slot> slot = std::move(idle.back());
    idle.pop_back();
    slot->job = std::move(job);
    slot->stayAwake = stayAwake;
    slot->assigned.store(true, std::memory_order_release);
    // A thread still awake sees the flag by itself; a sleeping one is woken
    // after the unlock, so that it does not block on the mutex again.
    const bool wake = slot->sleeping;
    lock.unlock();
    if (wake) slot->woken.notify_one();
    return true;
  }
  if (count >= most) return false;
  ++count;
  lock.unlock();
  auto slot = std::make_shared<Slot>();
  slot->job = std::move(job);
  slot->stayAwake = stayAwake;
  try {
    // The thread holds the pool, so a provider destroyed while one is stuck
    // in a read leaves it something to come back to.
    std::thread(serve, shared_from_this(), slot).detach();
  } catch (const std::system_error&) {
    lock.lock();
    --count;
    return false;
  }
  return true;
}

void ProviderThreads::serve(std::shared_ptr<ProviderThreads> self, std::shared_ptr<Slot> slot) {
  for (;;) {
    slot->job();
    // Outside the mutex: letting go of what the job holds may hand a job to
    // this pool (the last owner of an NVML connection hands it its
    // shutdown), and under the mutex that run() would wait for itself.
    slot->job = nullptr;
    std::unique_lock<std::mutex> lock(self->mutex);
    slot->assigned.store(false, std::memory_order_relaxed);
    const bool stayAwake = slot->stayAwake;
    self->idle.push_back(slot);
    lock.unlock();

    const auto awakeUntil = std::chrono::steady_clock::now() + kStayAwake;
    while (stayAwake && !slot->assigned.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < awakeUntil) {
      std::this_thread::yield();
    }

    lock.lock();
    slot->sleeping = true;
    const bool assigned = slot->woken.wait_for(
        lock, kIdleLifetime, [&slot] { return slot->assigned.load(std::memory_order_relaxed); });
    slot->sleeping = false;
    if (!assigned) {
      self->idle.erase(std::find(self->idle.begin(), self->idle.end(), slot));
      --self->count;
      return;
    }
  }
}

std::size_t ProviderThreads::threads() const {
  std::lock_guard<std::mutex> lock(mutex);
  return count;
}

}  // namespace rigwatch::provider_kit
