#include "published_readings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rigwatch::provider_kit {
namespace {

TEST(PublishedReadings, NothingBeforeTheFirstPublishThenTheLatestWhole) {
  PublishedReadings readings(3);
  double value = -1;
  EXPECT_FALSE(readings.read(0, value));
  readings.publish({1.5, std::nullopt, 3.0});
  EXPECT_TRUE(readings.read(0, value));
  EXPECT_EQ(value, 1.5);
  EXPECT_FALSE(readings.read(1, value));
  EXPECT_FALSE(readings.read(3, value));
  readings.publish({std::nullopt, 2.0, 3.0});
  EXPECT_FALSE(readings.read(0, value));
  EXPECT_TRUE(readings.read(1, value));
  EXPECT_EQ(value, 2.0);
}

// Even refreshes give every sensor the refresh's number, odd ones give none:
// a value of one refresh with the validity of the next would read as 0 or
// as an odd number.
TEST(PublishedReadings, AReaderNeverMixesTwoRefreshes) {
  constexpr std::size_t kSensors = 16;
  PublishedReadings readings(kSensors);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Readings fresh(kSensors);
    for (int refresh = 1; !stop.load(); ++refresh) {
      for (auto& reading : fresh) {
        if (refresh % 2 == 0) {
          reading = refresh;
        } else {
          reading.reset();
        }
      }
      readings.publish(fresh);
    }
  });
  // Each reader goes on until it has seen enough published readings, not
  // for a number of reads: on two cores the readers can otherwise finish
  // before the writer has had the processor at all.
  constexpr long kReadingsEach = 20000;
  std::vector<std::thread> readers;
  std::atomic<long> seen{0};
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      long mine = 0;
      for (std::size_t i = 0; mine < kReadingsEach; ++i) {
        if (i % 1024 == 0 && std::chrono::steady_clock::now() > deadline) break;
        double value = 0;
        if (readings.read(i % kSensors, value)) {
          ASSERT_GT(value, 0.0);
          ASSERT_EQ(static_cast<long>(value) % 2, 0);
          ++mine;
        }
      }
      seen.fetch_add(mine);
    });
  }
  for (auto& reader : readers) reader.join();
  stop = true;
  writer.join();
  EXPECT_EQ(seen.load(), 3 * kReadingsEach);
}

}  // namespace
}  // namespace rigwatch::provider_kit
