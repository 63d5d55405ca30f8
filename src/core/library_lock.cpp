/*
 * Admits readers without blocking, makes inits wait on a condition variable, and counts shutdowns
 * until the library is free. The last reader out, a finishing init and a deInit that finds nobody
 * inside meet in releaseExclusive, which makes the counted shutdowns, wakes the waiters and
 * announces the reopening. One mutex guards the counters and flags.
 */
#include "core/library_lock.h"

#include <utility>

namespace rigwatch {

LibraryLock::LibraryLock(Shutdown shutdown, Reopened reopened)
    : shutdown(std::move(shutdown)), reopened(std::move(reopened)) {}

bool LibraryLock::readersMayEnter() const {
  return !exclusiveHeld && exclusiveWaiters == 0 && owed == 0;
}

bool LibraryLock::tryLockShared(uint64_t& refusedAt) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!readersMayEnter()) {
    readersRefused = true;
    // Read under the same mutex as the refusal, so no reopening slips between them: refused at 3,
    // the next one makes reopenings() return 4.
    refusedAt = reopenCount;
    return false;
  }
  ++sharedHolders;
  return true;
}

uint64_t LibraryLock::reopenings() {
  std::lock_guard<std::mutex> guard(mutex);
  return reopenCount;
}

void LibraryLock::unlockShared() {
  std::unique_lock<std::mutex> guard(mutex);
  if (--sharedHolders > 0) return;
  if (owed > 0) {
    exclusiveHeld = true;
    releaseExclusive(guard);
    return;
  }
  changed.notify_all();
}

void LibraryLock::lockForInit(const void* owner) {
  std::unique_lock<std::mutex> guard(mutex);
  ++exclusiveWaiters;
  // No test of owed is needed: whoever leaves last brings it to zero before exclusiveHeld clears.
  changed.wait(guard, [this] { return !exclusiveHeld && sharedHolders == 0; });
  --exclusiveWaiters;
  exclusiveHeld = true;
  initOwner = owner;
  deInitDuringInit = false;
}

void LibraryLock::unlockAfterInit(std::atomic<bool>& inited, bool ready) {
  std::unique_lock<std::mutex> guard(mutex);
  if (deInitDuringInit) {
    // The deInit already cleared the flag; the library this init brought up
    // is shut down before anything else may enter.
    if (ready) ++owed;
  } else {
    inited.store(ready, std::memory_order_release);
  }
  initOwner = nullptr;
  deInitDuringInit = false;
  releaseExclusive(guard);
}

void LibraryLock::deInit(std::atomic<bool>& inited, const void* owner) {
  std::unique_lock<std::mutex> guard(mutex);
  // During its init the object's flag may still be false, and the exchange below would then drop
  // this deInit.
  if (exclusiveHeld && initOwner == owner) {
    deInitDuringInit = true;
    inited.store(false, std::memory_order_release);
    return;
  }
  if (!inited.exchange(false, std::memory_order_acq_rel)) return;
  ++owed;
  if (exclusiveHeld || sharedHolders > 0) return;
  exclusiveHeld = true;
  releaseExclusive(guard);
}

int LibraryLock::owedShutdowns() {
  std::lock_guard<std::mutex> guard(mutex);
  return owed;
}

void LibraryLock::releaseExclusive(std::unique_lock<std::mutex>& guard) {
  // Owed shutdowns are made one by one with the mutex released: shutdown
  // may take long, and deInit must be able to owe another meanwhile.
  while (owed > 0) {
    // Counted down before the unlock, so a deInit arriving during shutdown raises owed from 0 to 1
    // and the loop goes round again.
    --owed;
    guard.unlock();
    shutdown();
    guard.lock();
  }
  exclusiveHeld = false;
  changed.notify_all();
  // With an init still waiting, readersRefused stays set and that init's own release announces the
  // reopening.
  const bool reopening = readersRefused && exclusiveWaiters == 0;
  if (reopening) {
    readersRefused = false;
    ++reopenCount;
  }
  guard.unlock();
  if (reopening && reopened) reopened();
}

}  // namespace rigwatch
