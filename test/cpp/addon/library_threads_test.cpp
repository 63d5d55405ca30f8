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

}  // namespace
}  // namespace rigwatch
