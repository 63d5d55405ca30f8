// Orders calls into the sensor library: readings of several operations may
// run together, while initialize and shutdown (and the rebinding that comes
// with initialize) run alone. A shutdown is owed rather than made where it is
// asked for, and made on a library thread by the first call to find the
// library free, so deInit never waits for a slow or hung call and never runs
// library code itself. docs/architecture.md walks through an init and a
// deInit that meet calls inside.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace rigwatch {

class LibraryLock {
 public:
  using Shutdown = std::function<void()>;
  // Runs a job on a library thread, never the caller's; throws when no
  // thread can be had, with the job neither run nor kept.
  using HandOff = std::function<void(std::function<void()> job)>;
  // Called, with the lock's mutex released, when readers that were refused
  // may enter again; on whichever thread opened the way.
  using Reopened = std::function<void()>;

  LibraryLock(Shutdown shutdown, HandOff handOff, Reopened reopened = {});
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // Readings. A reader is refused while an exclusive holder is inside or
  // waiting, or a shutdown is owed, so a steady stream of snapshots cannot
  // starve init or shutdown. A refused reader waits elsewhere, holding no
  // thread, for the reopening after the count stored in refusedAt. One that
  // finds a shutdown owed and nobody inside (its hand-off found no thread)
  // makes it before it returns.
  bool tryLockShared(uint64_t& refusedAt);
  // How many times the lock has reopened for refused readers.
  uint64_t reopenings();
  // The last reader out makes the owed shutdowns.
  void unlockShared();

  // An init of the object identified by initOwner: waits until no call is
  // inside, then makes any shutdown still owed before it returns, so an
  // init always runs after the shutdowns asked for before it.
  void lockForInit(const void* initOwner);
  // Ends the init: stores its outcome in inited, unless a deInit of the same
  // object came while it was inside; then inited stays false and, if the
  // library came up, it is shut down before the lock opens again.
  void unlockAfterInit(std::atomic<bool>& inited, bool ready);

  // deInit of an object: clears inited at once and never waits. An init of
  // the object inside the library is shut down as it leaves; otherwise, when
  // the object was initialised, a shutdown is owed: to the last call out if
  // something is inside, or else handed off to a library thread. When the
  // hand-off finds no thread, the next call to come makes it.
  void deInit(std::atomic<bool>& inited, const void* owner);

  // Waits, at most `limit`, until no shutdown is being made or handed off
  // to be made, and says whether none is; one owed to a call still inside
  // is not waited for. For the exit of a process that called deInit, which
  // expects its library shut down.
  bool awaitShutdownsUnderWay(std::chrono::milliseconds limit);

  // How many shutdowns are owed; for tests.
  int owedShutdowns();

 private:
  // With the mutex held: whether the caller may take the lock alone to make
  // the owed shutdowns now.
  bool shutdownsMayBeMade() const;
  // The hand-off's job: makes the owed shutdowns unless someone inside will.
  void makeOwedShutdowns();
  // With the mutex held and the caller inside alone: makes the owed
  // shutdowns one by one, with the mutex released during each.
  void makeShutdownsInside(std::unique_lock<std::mutex>& guard);
  // With the mutex held and the caller inside alone: makes the owed
  // shutdowns, then lets the waiting and refused callers go on. Returns
  // with the mutex released.
  void releaseExclusive(std::unique_lock<std::mutex>& guard);
  bool readersMayEnter() const;

  const Shutdown shutdown;
  const HandOff handOff;
  const Reopened reopened;

  std::mutex mutex;
  std::condition_variable changed;
  // Told whenever a shutdown's hand-off has run or the shutdowns being made
  // are done.
  std::condition_variable shutdownsSettled;
  int handOffsPending = 0;
  bool makingShutdowns = false;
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
