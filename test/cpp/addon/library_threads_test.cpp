#include "addon/library_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace rigwatch {
namespace {

using namespace std::chrono_literals;

TEST(LibraryCalls, RunsTheCallOnAnotherThreadAndWaitsForIt) {
  LibraryCalls calls;
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  bool done = false;
  EXPECT_TRUE(calls.run([&] {
    std::this_thread::sleep_for(20ms);
    ranOn = std::this_thread::get_id();
    done = true;
  }));
  EXPECT_TRUE(done);
  EXPECT_NE(ranOn, caller);
}

// A call that never returns, as on a locked bus, until the test lets it go.
struct HungCall {
  std::mutex mutex;
  std::condition_variable released;
  bool free = false;
  std::atomic<bool> returned{false};

  void hang() {
    std::unique_lock<std::mutex> guard(mutex);
    released.wait(guard, [this] { return free; });
    returned = true;
  }
  void release() {
    std::lock_guard<std::mutex> guard(mutex);
    free = true;
    released.notify_all();
  }
};

TEST(LibraryCalls, TheEnvironmentsExitEndsAWaitForAHungCall) {
  auto calls = std::make_shared<LibraryCalls>();
  auto hung = std::make_shared<HungCall>();
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = calls->run([hung] { hung->hang(); }) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result, -1) << "the wait ended before the call returned";
  calls->environmentExiting();
  waiter.join();
  EXPECT_EQ(result, 0);

  // Later calls are still made, so they can release what they hold, but
  // nobody waits for them.
  std::atomic<bool> later{false};
  EXPECT_FALSE(calls->run([&later] { later = true; }));
  for (int i = 0; i < 1000 && !later; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(later);

  hung->release();
  for (int i = 0; i < 1000 && !hung->returned; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(hung->returned);
}

TEST(LibraryCalls, ManyCallsAtOnceEachRunOnce) {
  LibraryCalls calls;
  std::atomic<int> made{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) EXPECT_TRUE(calls.run([&made] { ++made; }));
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(made, 16 * 50);
}

// Waits, a millisecond at a time, for a condition another thread makes true.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

TEST(LibraryReads, RunsAtMostItsLimitAtOnceAndTheRestInOrderOfArrival) {
  // Never destroyed, as the addon's: a thread may still be leaving it.
  static LibraryReads& reads = *new LibraryReads(2);
  auto hung = std::make_shared<HungCall>();
  std::mutex mutex;
  std::vector<int> started;
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 12; ++i) {
    reads.run([&, i, hung] {
      {
        std::lock_guard<std::mutex> guard(mutex);
        started.push_back(i);
      }
      const int now = ++inside;
      for (int most = mostInside; now > most && !mostInside.compare_exchange_weak(most, now);) {
      }
      if (i < 2) hung->hang();
      --inside;
      ++finished;  // last: once all have finished, the test's locals may be gone
    });
  }
  // Both threads are held by the first two reads; the rest wait their turn.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(finished, 0);
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(started.size(), 2u);
  }
  hung->release();
  ASSERT_TRUE(eventually([&] { return finished == 12; }));
  EXPECT_EQ(mostInside, 2);
  const std::vector<int> waited(started.begin() + 2, started.end());
  EXPECT_EQ(waited, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(LibraryReads, ReadsInQuickSuccessionAndAfterThreadsFellAsleepAllRun) {
  // Reads handed over while the last one's thread is still awake, and others
  // after it has gone to sleep: neither kind may be lost.
  static LibraryReads& reads = *new LibraryReads(1);
  static std::atomic<int> made{0};
  for (int round = 0; round < 200; ++round) {
    const int before = made;
    reads.run([] { ++made; });
    ASSERT_TRUE(eventually([before] { return made == before + 1; }));
    if (round % 50 == 0) std::this_thread::sleep_for(2ms);
  }
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 100; ++j) reads.run([] { ++made; });
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(eventually([] { return made == 200 + 800; }));
}

}  // namespace
}  // namespace rigwatch
