#include "core/library_lock.h"

#include <utility>

namespace rigwatch {

LibraryLock::LibraryLock(Shutdown shutdown, HandOff handOff, Reopened reopened)
    : shutdown(std::move(shutdown)), handOff(std::move(handOff)), reopened(std::move(reopened)) {}

bool LibraryLock::readersMayEnter() const {
  return !exclusiveHeld && exclusiveWaiters == 0 && owed == 0;
}

bool LibraryLock::shutdownsMayBeMade() const {
  return owed > 0 && !exclusiveHeld && sharedHolders == 0;
}

bool LibraryLock::tryLockShared(uint64_t& refusedAt) {
  std::unique_lock<std::mutex> guard(mutex);
  if (readersMayEnter()) {
    ++sharedHolders;
    return true;
  }
  readersRefused = true;
  refusedAt = reopenCount;
  // Only when the shutdown's own thread could not be had: this reader, on a
  // library thread of its own, makes it, and the reopening after it sends
  // the reader back in.
  if (shutdownsMayBeMade()) {
    exclusiveHeld = true;
    releaseExclusive(guard);
  }
  return false;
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
  changed.wait(guard, [this] { return !exclusiveHeld && sharedHolders == 0; });
  --exclusiveWaiters;
  exclusiveHeld = true;
  initOwner = owner;
  deInitDuringInit = false;
  // A shutdown handed off may not have reached its thread yet; made after
  // this init, it would shut down the library the init brings up.
  makeShutdownsInside(guard);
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
  if (exclusiveHeld && initOwner == owner) {
    deInitDuringInit = true;
    inited.store(false, std::memory_order_release);
    return;
  }
  if (!inited.exchange(false, std::memory_order_acq_rel)) return;
  ++owed;
  // With a call inside, that call makes it as it leaves.
  if (!shutdownsMayBeMade()) return;
  ++handOffsPending;
  guard.unlock();
  try {
    handOff([this] { makeOwedShutdowns(); });
  } catch (...) {
    // No thread to be had: the shutdown stays owed, keeps readers out, and
    // the next reader or init makes it on its own library thread.
    guard.lock();
    --handOffsPending;
    shutdownsSettled.notify_all();
  }
}

void LibraryLock::makeOwedShutdowns() {
  std::unique_lock<std::mutex> guard(mutex);
  --handOffsPending;
  // Someone inside makes them as they leave, or an init or a reader made
  // them before this job got its thread.
  if (!shutdownsMayBeMade()) {
    shutdownsSettled.notify_all();
    return;
  }
  exclusiveHeld = true;
  releaseExclusive(guard);
}

bool LibraryLock::awaitShutdownsUnderWay(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(mutex);
  return shutdownsSettled.wait_for(guard, limit,
                                   [this] { return handOffsPending == 0 && !makingShutdowns; });
}

int LibraryLock::owedShutdowns() {
  std::lock_guard<std::mutex> guard(mutex);
  return owed;
}

void LibraryLock::makeShutdownsInside(std::unique_lock<std::mutex>& guard) {
  // With the mutex released: shutdown may take long, and deInit must be able
  // to owe another meanwhile.
  if (owed == 0) return;
  makingShutdowns = true;
  while (owed > 0) {
    --owed;
    guard.unlock();
    shutdown();
    guard.lock();
  }
  makingShutdowns = false;
  shutdownsSettled.notify_all();
}

void LibraryLock::releaseExclusive(std::unique_lock<std::mutex>& guard) {
  makeShutdownsInside(guard);
  exclusiveHeld = false;
  changed.notify_all();
  const bool reopening = readersRefused && exclusiveWaiters == 0;
  if (reopening) {
    readersRefused = false;
    ++reopenCount;
  }
  guard.unlock();
  if (reopening && reopened) reopened();
}

}  // namespace rigwatch
