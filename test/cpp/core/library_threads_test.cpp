#include "core/library_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace rigwatch {
namespace {

using namespace std::chrono_literals;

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

// Waits, a millisecond at a time, for a condition another thread makes true.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

TEST(LibraryThreads, ACallThatHangsHoldsOnlyItsOwnThread) {
  auto hung = std::make_shared<HungCall>();
  processLibraryThreads().run([hung] { hung->hang(); });
  static std::atomic<int> made{0};
  const std::thread::id caller = std::this_thread::get_id();
  static std::atomic<bool> elsewhere{true};
  for (int i = 0; i < 50; ++i) {
    processLibraryThreads().run([caller] {
      if (std::this_thread::get_id() == caller) elsewhere = false;
      ++made;
    });
  }
  EXPECT_TRUE(eventually([] { return made == 50; }));
  EXPECT_TRUE(elsewhere);
  EXPECT_FALSE(hung->returned);
  hung->release();
  EXPECT_TRUE(eventually([&] { return hung->returned.load(); }));
}

// Twelve calls on `lane`, the first `hung` of which hang until released:
// the order in which they started and the most that were ever inside at once.
struct CallRecord {
  std::vector<int> started;
  int mostInside = 0;
};

CallRecord runTwelve(LibraryLane& lane, int hung, std::size_t expectStartedWhileHung) {
  auto call = std::make_shared<HungCall>();
  std::mutex mutex;
  CallRecord record;
  int inside = 0;
  std::atomic<int> finished{0};
  for (int i = 0; i < 12; ++i) {
    lane.run([&, i, call] {
      {
        std::lock_guard<std::mutex> guard(mutex);
        record.started.push_back(i);
        record.mostInside = std::max(record.mostInside, ++inside);
      }
      if (i < hung) call->hang();
      {
        std::lock_guard<std::mutex> guard(mutex);
        --inside;
      }
      ++finished;  // last: once all have finished, the locals may be gone
    });
  }
  // The threads are held by the hung calls; the rest wait their turn.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(finished, 0);
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(record.started.size(), expectStartedWhileHung);
  }
  call->release();
  EXPECT_TRUE(eventually([&] { return finished == 12; }));
  return record;
}

TEST(LibraryLane, RunsAtMostItsLimitAtOnceAndEveryCallOnce) {
  // Never destroyed, as the addon's: a thread may still be leaving it.
  static LibraryLane& lane = *new LibraryLane("test", 2, 12);
  CallRecord record = runTwelve(lane, 2, 2);
  EXPECT_EQ(record.mostInside, 2);
  std::sort(record.started.begin(), record.started.end());
  EXPECT_EQ(record.started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(LibraryLane, CallsThatWaitRunInTheOrderTheyCame) {
  static LibraryLane& lane = *new LibraryLane("test", 1, 12);
  const CallRecord record = runTwelve(lane, 1, 1);
  EXPECT_EQ(record.mostInside, 1);
  EXPECT_EQ(record.started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(LibraryLane, CallsInQuickSuccessionAndAfterThreadsFellAsleepAllRun) {
  // Calls handed over while the last one's thread is still awake, and others
  // after it has gone to sleep: neither kind may be lost.
  static LibraryLane& lane = *new LibraryLane("test", 1, 800);
  static std::atomic<int> made{0};
  for (int round = 0; round < 200; ++round) {
    const int before = made;
    lane.run([] { ++made; });
    ASSERT_TRUE(eventually([before] { return made == before + 1; }));
    if (round % 50 == 0) std::this_thread::sleep_for(2ms);
  }
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 100; ++j) lane.run([] { ++made; });
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(eventually([] { return made == 200 + 800; }));
}

TEST(LibraryLane, ACallBeyondItsQueueIsRefusedAtOnceUntilTheQueueDrains) {
  static LibraryLane& lane = *new LibraryLane("status()", 2, 3);
  auto hung = std::make_shared<HungCall>();
  static std::atomic<int> made{0};
  static std::atomic<int> refusedRan{0};
  for (int i = 0; i < 5; ++i) {
    lane.run([hung] {
      hung->hang();
      ++made;
    });
  }
  try {
    lane.run([] { ++refusedRan; });
    FAIL() << "a call was queued beyond the lane's queue";
  } catch (const LaneFull& full) {
    EXPECT_STREQ(full.what(),
                 "the sensor library is not keeping up: 3 status() calls already wait behind 2 that "
                 "have not returned, so this one was refused; try again once they have");
  }
  hung->release();
  EXPECT_TRUE(eventually([] { return made == 5; }));
  // Drained, the lane takes a full queue again.
  auto again = std::make_shared<HungCall>();
  for (int i = 0; i < 5; ++i) {
    lane.run([again] {
      again->hang();
      ++made;
    });
  }
  EXPECT_THROW(lane.run([] { ++refusedRan; }), LaneFull);
  again->release();
  EXPECT_TRUE(eventually([] { return made == 10; }));
  EXPECT_EQ(refusedRan, 0);
}

// Threads that cannot be had: the first `failures` starts throw what a
// process or container limit (or a full heap) makes them throw.
struct FailingStarts {
  std::atomic<int> failures;
  std::function<void()> fail;

  ThreadStarter starter() {
    return [this](std::function<void()> body) {
      if (failures.fetch_sub(1) > 0) fail();
      startDetachedThread(std::move(body));
    };
  }
};

struct RefusedStart {
  const char* name;
  std::function<void()> fail;
};

class LaneWithoutThreads : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(LaneWithoutThreads, RefusesEachCallWithoutRunningItAndServesAgainOnceThreadsCanBeHad) {
  // Fresh for each case and never destroyed, as the addon's: a thread may
  // still be leaving them.
  auto& starts = *new FailingStarts{{6}, GetParam().fail};  // more than the lane's width
  auto& threads = *new LibraryThreads(starts.starter());
  auto& lane = *new LibraryLane("test", 4, 12, threads);
  auto& made = *new std::atomic<int>(0);

  for (int i = 0; i < 6; ++i) {
    // Never on the caller's thread, which may be the JavaScript thread.
    EXPECT_ANY_THROW(lane.run([&made] { ++made; }));
  }
  EXPECT_EQ(made, 0);
  for (int i = 0; i < 12; ++i) lane.run([&made] { ++made; });
  EXPECT_TRUE(eventually([&made] { return made == 12; }));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LaneWithoutThreads,
    ::testing::Values(
        RefusedStart{"ThreadLimit",
                     [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
        RefusedStart{"HeapExhausted", [] { throw std::bad_alloc(); }}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.name; });

TEST(LibraryThreads, AThreadLimitIsReportedAsSuch) {
  static LibraryThreads& threads = *new LibraryThreads([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  try {
    threads.run([] {});
    FAIL() << "the call was made without a thread";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no thread could be started for the sensor library"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace rigwatch
