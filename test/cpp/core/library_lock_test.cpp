/*
 * Exercises a lock that lets either several readers or one init into the library, and that puts
 * off a shutdown while anyone is inside. Readers enter through tryLockShared and may be refused,
 * an init blocks in lockForInit until it is alone, and deInit returns at once, leaving its
 * shutdown to whoever leaves last. The tests drive these steps by hand where the order matters and
 * from threads where overlap matters, with Library counting the shutdowns.
 */
#include "core/library_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rigwatch {
namespace {

using namespace std::chrono_literals;

// Stands in for the library: counts shutdowns and notes any call that runs
// beside one.
struct Library {
  std::atomic<int> readers{0};
  std::atomic<int> shutdowns{0};
  std::atomic<bool> overlap{false};

  // The closure keeps a pointer to this Library, so it must outlive the lock; each test therefore
  // declares it first.
  LibraryLock::Shutdown shutdown() {
    return [this] {
      if (readers.load() != 0) overlap = true;
      ++shutdowns;
    };
  }
};

// A refused reader waits elsewhere in the addon; here it simply tries again.
void lockShared(LibraryLock& lock) {
  uint64_t refusedAt = 0;
  while (!lock.tryLockShared(refusedAt)) std::this_thread::sleep_for(100us);
}

TEST(LibraryLock, ReadersRunTogetherAndInitRunsAlone) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<int> maxReaders{0};
  std::atomic<bool> initInside{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      std::atomic<bool> inited{false};
      for (int round = 0; round < 50; ++round) {
        // Staggers the inits across the threads: thread 0 inits in rounds 0, 4, 8 and thread 1 in
        // rounds 3, 7, 11, while the others read.
        if ((i + round) % 4 == 0) {
          lock.lockForInit(&inited);
          initInside = true;
          // An overlap is looked for from both sides, here by the init and below by the reader, so
          // it is noticed whichever of them came in second.
          if (library.readers.load() != 0) library.overlap = true;
          std::this_thread::sleep_for(50us);
          initInside = false;
          lock.unlockAfterInit(inited, true);
        } else {
          lockShared(lock);
          int now = ++library.readers;
          if (initInside.load()) library.overlap = true;
          int seen = maxReaders.load();
          // Raises maxReaders to now unless a higher count is already stored. A failed exchange
          // reloads seen, so the loop ends once the maximum is at least now.
          while (now > seen && !maxReaders.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(50us);
          --library.readers;
          lock.unlockShared();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(library.overlap);
  EXPECT_GT(maxReaders.load(), 1) << "readers should have overlapped";
}

// A stream of overlapping readers must not keep a waiting init out: new
// readers queue behind it.
TEST(LibraryLock, AWaitingInitIsNotStarved) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<bool> stop{false};
  std::atomic<bool> initDone{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        lockShared(lock);
        std::this_thread::sleep_for(1ms);
        lock.unlockShared();
      }
    });
  }
  std::this_thread::sleep_for(5ms);
  std::thread init([&] {
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    lock.unlockAfterInit(inited, true);
    initDone = true;
  });
  // The wait is bounded, and stop is set before init is joined: an init that was starved gets in
  // once the readers leave, so the test fails instead of hanging.
  for (int i = 0; i < 2000 && !initDone; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(initDone);
  stop = true;
  init.join();
  for (auto& reader : readers) reader.join();
}

TEST(LibraryLock, DeInitWithNothingInsideShutsDownAtOnceAndOnlyWhenInited) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<bool> inited{true};
  lock.deInit(inited, &inited);
  EXPECT_FALSE(inited);
  EXPECT_EQ(library.shutdowns, 1);
  // The first deInit cleared inited, so this one has nothing to shut down.
  lock.deInit(inited, &inited);
  EXPECT_EQ(library.shutdowns, 1);
}

TEST(LibraryLock, DeInitDuringAReadIsOwedToTheLastReaderOut) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<bool> first{true};
  std::atomic<bool> second{true};
  // Both reads must be taken before the first deInit. Once a shutdown is owed, new readers are
  // refused, and lockShared would spin here for good.
  lockShared(lock);
  lockShared(lock);
  lock.deInit(first, &first);
  lock.deInit(second, &second);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(library.shutdowns, 0);
  EXPECT_EQ(lock.owedShutdowns(), 2);
  lock.unlockShared();
  // One reader is still inside, so both owed shutdowns wait for the second to leave.
  EXPECT_EQ(library.shutdowns, 0);
  lock.unlockShared();
  EXPECT_EQ(library.shutdowns, 2) << "one shutdown per deInit of an initialised object";
  EXPECT_EQ(lock.owedShutdowns(), 0);
}

TEST(LibraryLock, AnInitAfterAnOwedShutdownRunsOnlyOnceItWasMade) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<bool> reader{true};
  lockShared(lock);
  lock.deInit(reader, &reader);
  std::atomic<bool> initInside{false};
  // Stays -1 until the init gets in, which tells "not yet inside" from "inside with no shutdown
  // made".
  std::atomic<int> shutdownsSeenByInit{-1};
  std::thread init([&] {
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    shutdownsSeenByInit = library.shutdowns.load();
    lock.unlockAfterInit(inited, true);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shutdownsSeenByInit, -1) << "init ran beside a reader";
  lock.unlockShared();
  init.join();
  EXPECT_EQ(shutdownsSeenByInit, 1);
}

TEST(LibraryLock, DeInitOfAnObjectWhoseInitIsInsideShutsDownAfterIt) {
  // With ready true the init would leave an initialised object, so the deInit that came meanwhile
  // costs one shutdown; with ready false there is nothing to undo. The second deInit adds none in
  // either case.
  for (bool ready : {true, false}) {
    Library library;
    LibraryLock lock(library.shutdown());
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    lock.deInit(inited, &inited);
    lock.deInit(inited, &inited);
    EXPECT_EQ(library.shutdowns, 0);
    lock.unlockAfterInit(inited, ready);
    EXPECT_FALSE(inited);
    EXPECT_EQ(library.shutdowns, ready ? 1 : 0) << "initialize ready: " << ready;
  }
}

TEST(LibraryLock, DeInitOfAnotherObjectDuringAnInitIsOwedToThatInit) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<bool> initialising{false};
  std::atomic<bool> other{true};
  lock.lockForInit(&initialising);
  lock.deInit(other, &other);
  EXPECT_EQ(library.shutdowns, 0);
  lock.unlockAfterInit(initialising, true);
  // The owed shutdown belongs to the other object, so the one being initialised keeps its flag.
  EXPECT_TRUE(initialising);
  EXPECT_EQ(library.shutdowns, 1);
}

TEST(LibraryLock, RefusedReadersAreToldOnceWhenTheLockReopens) {
  Library library;
  std::atomic<int> reopened{0};
  LibraryLock lock(library.shutdown(), [&] { ++reopened; });
  std::atomic<bool> reader{true};
  // Starts at a value the lock would not give here, so the 0 expected below must have been written
  // by the refusal.
  uint64_t refusedAt = 99;
  lockShared(lock);
  lock.deInit(reader, &reader);
  EXPECT_FALSE(lock.tryLockShared(refusedAt)) << "a reader got in ahead of an owed shutdown";
  EXPECT_EQ(refusedAt, 0u);
  EXPECT_FALSE(lock.tryLockShared(refusedAt));
  lock.unlockShared();
  EXPECT_EQ(library.shutdowns, 1);
  // Two refusals bring one notification. The refusals noted 0 and reopenings() now gives 1, so
  // comparing the two shows that the lock has reopened since.
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(lock.reopenings(), 1u);
  EXPECT_TRUE(lock.tryLockShared(refusedAt));
  lock.unlockShared();

  // No reader was refused this time: nobody to tell.
  std::atomic<bool> inited{false};
  lock.lockForInit(&inited);
  lock.unlockAfterInit(inited, true);
  EXPECT_EQ(reopened, 1);
}

TEST(LibraryLock, ReadersRefusedBehindAWaitingInitAreToldOnlyAfterIt) {
  Library library;
  std::atomic<int> reopened{0};
  std::atomic<bool> initDone{false};
  std::atomic<bool> initDoneWhenReopened{false};
  LibraryLock lock(library.shutdown(), [&] {
    // Keeps the state as it was at the moment of the notification; reading initDone after the join
    // would prove nothing about the order.
    initDoneWhenReopened = initDone.load();
    ++reopened;
  });
  lockShared(lock);
  std::thread init([&] {
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    initDone = true;
    lock.unlockAfterInit(inited, true);
  });
  uint64_t refusedAt = 0;
  // Probes until the init has queued up. The read taken above is still held, so the first refusal
  // means that the init is waiting, not that it is inside.
  while (lock.tryLockShared(refusedAt)) {
    lock.unlockShared();
    std::this_thread::sleep_for(100us);
  }
  lock.unlockShared();
  init.join();
  EXPECT_EQ(reopened, 1);
  EXPECT_TRUE(initDoneWhenReopened);
}

}  // namespace
}  // namespace rigwatch
