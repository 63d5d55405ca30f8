#include "sensorlib/library_lock.h"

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

  LibraryLock::Shutdown shutdown() {
    return [this] {
      if (readers.load() != 0) overlap = true;
      ++shutdowns;
    };
  }
};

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
        if ((i + round) % 4 == 0) {
          lock.lockForInit(&inited);
          initInside = true;
          if (library.readers.load() != 0) library.overlap = true;
          std::this_thread::sleep_for(50us);
          initInside = false;
          lock.unlockAfterInit(inited, true);
        } else {
          lock.lockShared();
          int now = ++library.readers;
          if (initInside.load()) library.overlap = true;
          int seen = maxReaders.load();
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
        lock.lockShared();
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
  lock.deInit(inited, &inited);
  EXPECT_EQ(library.shutdowns, 1);
}

TEST(LibraryLock, DeInitDuringAReadIsOwedToTheLastReaderOut) {
  Library library;
  LibraryLock lock(library.shutdown());
  std::atomic<bool> first{true};
  std::atomic<bool> second{true};
  lock.lockShared();
  lock.lockShared();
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
  LibraryLock lock(library.shutdown());
  std::atomic<bool> reader{true};
  lock.lockShared();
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
  EXPECT_TRUE(initialising);
  EXPECT_EQ(library.shutdowns, 1);
}

}  // namespace
}  // namespace rigwatch
