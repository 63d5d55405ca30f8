// Orders calls into the sensor library: readings of several operations may
// run together, while initialize and shutdown (and the rebinding that comes
// with initialize) run alone. A shutdown that cannot run at once, because
// calls are inside the library, is owed instead and made by the last call to
// leave, so deInit never waits for a slow or hung call. docs/architecture.md
// walks through an init and a deInit that meet calls inside.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace rigwatch {

class LibraryLock {
 public:
  using Shutdown = std::function<void()>;
  // Called, with the lock's mutex released, when readers that were refused
  // may enter again; on whichever thread opened the way.
  using Reopened = std::function<void()>;

  explicit LibraryLock(Shutdown shutdown, Reopened reopened = {});
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // Readings. A reader is refused while an exclusive holder is inside or
  // waiting, or a shutdown is owed, so a steady stream of snapshots cannot
  // starve init or shutdown. A refused reader waits elsewhere, holding no
  // thread, for the reopening after the count stored in refusedAt.
  bool tryLockShared(uint64_t& refusedAt);
  // How many times the lock has reopened for refused readers.
  uint64_t reopenings();
  // The last reader out makes the owed shutdowns.
  void unlockShared();

  // An init of the object identified by initOwner: waits until no call is
  // inside and no shutdown is owed, so it runs after an owed shutdown.
  void lockForInit(const void* initOwner);
  // Ends the init: stores its outcome in inited, unless a deInit of the same
  // object came while it was inside; then inited stays false and, if the
  // library came up, it is shut down before the lock opens again.
  void unlockAfterInit(std::atomic<bool>& inited, bool ready);

  // deInit of an object: clears inited at once. An init of the object inside
  // the library is shut down as it leaves; otherwise, when the object was
  // initialised, shutdown runs here on the calling thread if nothing is
  // inside the library, and is owed to the last call out if something is.
  void deInit(std::atomic<bool>& inited, const void* owner);

  // How many shutdowns are owed; for tests.
  int owedShutdowns();

 private:
  // With the mutex held and the caller inside alone: makes the owed
  // shutdowns, then lets the waiting and refused callers go on. Returns
  // with the mutex released.
  void releaseExclusive(std::unique_lock<std::mutex>& guard);
  bool readersMayEnter() const;

  const Shutdown shutdown;
  const Reopened reopened;

  std::mutex mutex;
  std::condition_variable changed;
  int sharedHolders = 0;
  int exclusiveWaiters = 0;
  bool exclusiveHeld = false;
  int owed = 0;
  // The object whose init holds the lock, and whether a deInit of it came
  // meanwhile.
  const void* initOwner = nullptr;
  bool deInitDuringInit = false;
  bool readersRefused = false;
  uint64_t reopenCount = 0;
};

}  // namespace rigwatch
