#include "sensorlib/library_lock.h"

#include <utility>

#include "sensorlib/sensor_binding.h"

namespace rigwatch {

LibraryLock::LibraryLock(Shutdown shutdown) : shutdown(std::move(shutdown)) {}

bool LibraryLock::readersMayEnter() const {
  return !exclusiveHeld && exclusiveWaiters == 0 && owed == 0;
}

void LibraryLock::lockShared() {
  std::unique_lock<std::mutex> guard(mutex);
  changed.wait(guard, [this] { return readersMayEnter(); });
  ++sharedHolders;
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
    --owed;
    guard.unlock();
    shutdown();
    guard.lock();
  }
  exclusiveHeld = false;
  changed.notify_all();
}

LibraryLock& processLibraryLock() {
  static LibraryLock& lock = *new LibraryLock([] {
    // Another object's later init may have bound a library without this
    // entry; calling through null would take the host down.
    if (ShutdownFn entry = processSensorApi().shutdown.load(std::memory_order_acquire)) entry();
  });
  return lock;
}

}  // namespace rigwatch
