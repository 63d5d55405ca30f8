/*
 * Exercises LibraryLock, which lets reads overlap, gives an init the library to itself and puts
 * off each deInit's shutdown until nothing is inside. Most tests give a lock the callbacks of a
 * Library, then enter and leave the lock step by step, checking counts in between; further threads
 * appear where a call has to block or calls have to compete. An object is played by an atomic
 * inited flag, whose address also names it to the lock. Because a handed-off job sits in Library
 * until the test runs it, the time between a deInit and its shutdown can be held open.
 */
#include "core/library_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace rigwatch {
namespace {

using namespace std::chrono_literals;

// Stands in for the library: counts shutdowns and notes any call that runs
// beside one. Jobs handed off to a library thread are kept for the test to
// run when it chooses, as a thread that is slow to start would.
struct Library {
  // Raised only by tests that count their readers; a shutdown that finds it above zero sets
  // overlap.
  std::atomic<int> readers{0};
  std::atomic<int> shutdowns{0};
  std::atomic<bool> overlap{false};
  std::mutex mutex;
  std::vector<std::function<void()>> handedOff;

  // The callback captures this, so the Library must outlive the lock that holds it. Each test
  // declares it first, which destroys it last.
  LibraryLock::Shutdown shutdown() {
    return [this] {
      if (readers.load() != 0) overlap = true;
      ++shutdowns;
    };
  }

  LibraryLock::HandOff handOff() {
    return [this](std::function<void()> job) {
      std::lock_guard<std::mutex> guard(mutex);
      handedOff.push_back(std::move(job));
    };
  }

  std::size_t jobsHandedOff() {
    std::lock_guard<std::mutex> guard(mutex);
    return handedOff.size();
  }

  // Runs the jobs handed off so far, here.
  void runHandedOff() {
    // The jobs are swapped out and run with the mutex released, since a job that led to another
    // hand-off would otherwise lock the same non-recursive mutex twice.
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> guard(mutex);
      jobs.swap(handedOff);
    }
    for (auto& job : jobs) job();
  }
};

// A refused reader waits elsewhere in the addon; here it simply tries again.
void lockShared(LibraryLock& lock) {
  // Filled in by a refusal with the count of reopenings at that moment. A reader that waits
  // compares it with reopenings() to see whether it has already missed one; this loop just polls.
  uint64_t refusedAt = 0;
  while (!lock.tryLockShared(refusedAt)) std::this_thread::sleep_for(100us);
}

TEST(LibraryLock, ReadersRunTogetherAndInitRunsAlone) {
  Library library;
  LibraryLock lock(library.shutdown(), library.handOff());
  std::atomic<int> maxReaders{0};
  std::atomic<bool> initInside{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      std::atomic<bool> inited{false};
      for (int round = 0; round < 50; ++round) {
        // Two of the eight threads pick init in any given round number: in round 0 threads 0 and
        // 4, in round 1 threads 3 and 7. The others read.
        if ((i + round) % 4 == 0) {
          lock.lockForInit(&inited);
          initInside = true;
          // Each side announces itself before it looks for the other: init sets initInside and
          // then loads readers, a reader raises readers and then loads initInside. With
          // sequentially consistent atomics at least one of them notices an overlap. Both marks
          // are taken back before unlocking, or the next one in would report a false overlap.
          if (library.readers.load() != 0) library.overlap = true;
          std::this_thread::sleep_for(50us);
          initInside = false;
          lock.unlockAfterInit(inited, true);
        } else {
          lockShared(lock);
          int now = ++library.readers;
          if (initInside.load()) library.overlap = true;
          int seen = maxReaders.load();
          // A failed exchange reloads seen, so the loop ends once this count is stored or a higher
          // one is there. With now at 3 and seen at 2, another thread storing 5 first ends it
          // without a write.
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
  LibraryLock lock(library.shutdown(), library.handOff());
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
  // Bounded, so that a starved init fails the check below and does not hang the test. Setting stop
  // afterwards lets the readers drain, and then even a late init can finish and be joined.
  for (int i = 0; i < 2000 && !initDone; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(initDone);
  stop = true;
  init.join();
  for (auto& reader : readers) reader.join();
}

TEST(LibraryLock, DeInitWithNothingInsideHandsItsShutdownToALibraryThreadOnlyWhenInited) {
  Library library;
  std::atomic<int> reopened{0};
  LibraryLock lock(library.shutdown(), library.handOff(), [&] { ++reopened; });
  std::atomic<bool> inited{true};
  lock.deInit(inited, &inited);
  EXPECT_FALSE(inited);
  EXPECT_EQ(library.shutdowns, 0) << "deInit made the shutdown on its own thread";
  EXPECT_EQ(library.jobsHandedOff(), 1u);
  // The flag is already false, so this deInit owes nothing and sends no second job.
  lock.deInit(inited, &inited);
  EXPECT_EQ(library.jobsHandedOff(), 1u);
  // Owed, it keeps readers out until its thread has made it.
  uint64_t refusedAt = 0;
  // This refusal is also what makes the lock call the reopening callback later; with no reader
  // refused, reopened would stay 0.
  EXPECT_FALSE(lock.tryLockShared(refusedAt));
  library.runHandedOff();
  EXPECT_EQ(library.shutdowns, 1);
  EXPECT_EQ(reopened, 1);
  EXPECT_TRUE(lock.tryLockShared(refusedAt));
  lock.unlockShared();
}

TEST(LibraryLock, AnInitThatGetsInBeforeTheShutdownsThreadMakesTheShutdownFirst) {
  Library library;
  LibraryLock lock(library.shutdown(), library.handOff());
  std::atomic<bool> deInited{true};
  lock.deInit(deInited, &deInited);
  std::atomic<bool> inited{false};
  // The init does not wait for the handed-off job: it makes the owed shutdown itself on the way
  // in. The job, run later, must find nothing left to do.
  lock.lockForInit(&inited);
  EXPECT_EQ(library.shutdowns, 1) << "the init got in ahead of the shutdown owed before it";
  lock.unlockAfterInit(inited, true);
  library.runHandedOff();
  EXPECT_EQ(library.shutdowns, 1) << "the late thread shut down the library the init brought up";
  EXPECT_TRUE(inited);
}

TEST(LibraryLock, AShutdownThatFindsNoThreadIsMadeByTheNextReaderOnItsOwn) {
  Library library;
  std::atomic<int> reopened{0};
  LibraryLock lock(
      library.shutdown(),
      [](std::function<void()>) { throw std::runtime_error("no thread could be started"); },
      [&] { ++reopened; });
  std::atomic<bool> inited{true};
  // The hand-off throws, yet deInit returns normally with the flag cleared and the shutdown still
  // on the books.
  lock.deInit(inited, &inited);
  EXPECT_FALSE(inited);
  EXPECT_EQ(lock.owedShutdowns(), 1);
  uint64_t refusedAt = 0;
  // The reader makes the shutdown before this returns, but is refused all the same. The reopening
  // it caused moves reopenings() past refusedAt, which tells it to try again at once.
  EXPECT_FALSE(lock.tryLockShared(refusedAt)) << "a reader got in ahead of an owed shutdown";
  EXPECT_EQ(library.shutdowns, 1);
  EXPECT_EQ(reopened, 1);
  EXPECT_NE(lock.reopenings(), refusedAt) << "the refused reader would wait for a reopening already past";
  EXPECT_TRUE(lock.tryLockShared(refusedAt));
  lock.unlockShared();
}

TEST(LibraryLock, AtExitAShutdownUnderWayIsWaitedForAndOneOwedToACallInsideIsNot) {
  Library library;
  LibraryLock lock(library.shutdown(), library.handOff());
  EXPECT_TRUE(lock.awaitShutdownsUnderWay(0ms));

  std::atomic<bool> inited{true};
  lock.deInit(inited, &inited);
  // A handed-off shutdown counts as under way even before its thread starts, so the wait runs out
  // its 10 ms and reports false.
  EXPECT_FALSE(lock.awaitShutdownsUnderWay(10ms)) << "the handed-off shutdown has not run";
  std::thread thread([&] { library.runHandedOff(); });
  EXPECT_TRUE(lock.awaitShutdownsUnderWay(5000ms));
  EXPECT_EQ(library.shutdowns, 1);
  thread.join();

  std::atomic<bool> reader{true};
  lockShared(lock);
  // With a reader inside, the shutdown is owed to that reader and not handed off. It is made in
  // unlockShared below, which brings the count from 1 to 2.
  lock.deInit(reader, &reader);
  EXPECT_TRUE(lock.awaitShutdownsUnderWay(0ms)) << "a call that may never leave was waited for";
  lock.unlockShared();
  EXPECT_EQ(library.shutdowns, 2);
}

// A shutdown that hangs holds its own thread and the lock, nothing else:
// deInit has returned, a later deInit only owes, readers are refused, an
// init waits; once it returns, the owed one is made, then the init runs.
TEST(LibraryLock, AHungShutdownHoldsItsThreadWhileDeInitsReturnAndAnInitWaits) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool released = false;
  std::atomic<int> shutdowns{0};
  std::atomic<int> initsInside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> handedOff;
  LibraryLock lock(
      [&] {
        if (initsInside != 0) overlap = true;
        std::unique_lock<std::mutex> guard(mutex);
        inside = true;
        changed.notify_all();
        // released stays true once set, so only the first shutdown hangs and the second passes
        // straight through.
        changed.wait(guard, [&] { return released; });
        ++shutdowns;
      },
      [&](std::function<void()> job) { handedOff.emplace_back(std::move(job)); });

  std::atomic<bool> first{true};
  std::atomic<bool> second{true};
  lock.deInit(first, &first);
  {
    // Without this wait the second deInit might come before the first shutdown has begun, and the
    // owed count below would not be certain.
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [&] { return inside; });
  }
  lock.deInit(second, &second);
  EXPECT_EQ(handedOff.size(), 1u) << "a second thread was sent for a shutdown the first will make";
  // Only the second deInit's shutdown is counted; the one now running is no longer owed.
  EXPECT_EQ(lock.owedShutdowns(), 1);
  uint64_t refusedAt = 0;
  EXPECT_FALSE(lock.tryLockShared(refusedAt));

  std::atomic<int> shutdownsSeenByInit{-1};
  std::thread init([&] {
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    ++initsInside;
    shutdownsSeenByInit = shutdowns.load();
    --initsInside;
    lock.unlockAfterInit(inited, true);
  });
  // Gives a wrongly admitted init time to show itself by replacing the -1. A slow thread start can
  // only hide such a fault, not cause a false failure.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shutdownsSeenByInit, -1) << "init ran beside a hung shutdown";
  {
    std::lock_guard<std::mutex> guard(mutex);
    released = true;
    changed.notify_all();
  }
  init.join();
  for (auto& thread : handedOff) thread.join();
  // Both shutdowns, the hung one and the owed one, came before the init.
  EXPECT_EQ(shutdownsSeenByInit, 2);
  EXPECT_FALSE(overlap);
}

TEST(LibraryLock, DeInitDuringAReadIsOwedToTheLastReaderOut) {
  Library library;
  LibraryLock lock(library.shutdown(), library.handOff());
  std::atomic<bool> first{true};
  std::atomic<bool> second{true};
  lockShared(lock);
  lockShared(lock);
  // Both flags drop at once although the shutdowns are put off: the objects count as
  // de-initialised while the two readers are still inside.
  lock.deInit(first, &first);
  lock.deInit(second, &second);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(library.shutdowns, 0);
  EXPECT_EQ(lock.owedShutdowns(), 2);
  lock.unlockShared();
  EXPECT_EQ(library.shutdowns, 0);
  lock.unlockShared();
  EXPECT_EQ(library.shutdowns, 2) << "one shutdown per deInit of an initialised object";
  EXPECT_EQ(lock.owedShutdowns(), 0);
}

TEST(LibraryLock, AnInitAfterAnOwedShutdownRunsOnlyOnceItWasMade) {
  Library library;
  LibraryLock lock(library.shutdown(), library.handOff());
  std::atomic<bool> reader{true};
  lockShared(lock);
  lock.deInit(reader, &reader);
  std::atomic<bool> initInside{false};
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
  for (bool ready : {true, false}) {
    Library library;
    LibraryLock lock(library.shutdown(), library.handOff());
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    // The flag is still false here, so it is the address that ties this deInit to the init inside.
    // The repeat adds nothing: unlockAfterInit makes one shutdown if the init was ready, none if
    // it failed, and leaves the flag false either way.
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
  LibraryLock lock(library.shutdown(), library.handOff());
  std::atomic<bool> initialising{false};
  std::atomic<bool> other{true};
  lock.lockForInit(&initialising);
  // Another address, with its flag true, so one shutdown is owed at once. The running init pays it
  // on leaving and still ends up initialised itself.
  lock.deInit(other, &other);
  EXPECT_EQ(library.shutdowns, 0);
  lock.unlockAfterInit(initialising, true);
  EXPECT_TRUE(initialising);
  EXPECT_EQ(library.shutdowns, 1);
}

TEST(LibraryLock, RefusedReadersAreToldOnceWhenTheLockReopens) {
  Library library;
  std::atomic<int> reopened{0};
  LibraryLock lock(library.shutdown(), library.handOff(), [&] { ++reopened; });
  std::atomic<bool> reader{true};
  // Starts at a value no refusal here would give, so the 0 checked below proves that tryLockShared
  // wrote it.
  uint64_t refusedAt = 99;
  lockShared(lock);
  lock.deInit(reader, &reader);
  EXPECT_FALSE(lock.tryLockShared(refusedAt)) << "a reader got in ahead of an owed shutdown";
  EXPECT_EQ(refusedAt, 0u);
  // A second refusal before the same reopening; the callback still comes only once.
  EXPECT_FALSE(lock.tryLockShared(refusedAt));
  lock.unlockShared();
  EXPECT_EQ(library.shutdowns, 1);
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
  LibraryLock lock(library.shutdown(), library.handOff(), [&] {
    initDoneWhenReopened = initDone.load();
    ++reopened;
  });
  lockShared(lock);
  std::thread init([&] {
    std::atomic<bool> inited{false};
    lock.lockForInit(&inited);
    // Set before unlocking, because the callback that reads it may run inside unlockAfterInit.
    initDone = true;
    lock.unlockAfterInit(inited, true);
  });
  uint64_t refusedAt = 0;
  // Reads succeed until the init is waiting, so the first refusal proves that it has queued. The
  // outer shared lock keeps it from getting in before then.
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
