// The NVIDIA GPUs of the fixture machine with them, read through the stand-in
// NVML from threads at once while others initialise and shut the provider
// down among them: each refresh publishes a whole reading of its GPU, and
// nothing of a GPU is touched after its inventory is gone (the sanitizer and
// ThreadSanitizer builds run this).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "linux_provider.h"
#include "provider.h"
#include "provider_details.h"

namespace rigwatch::linux_provider {
namespace {

const std::string kFixture = RIGWATCH_NVIDIA_FIXTURE;

class NvidiaGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RIGWATCH_NVML_STANDIN_SCENARIO", (kFixture + "/scenario.txt").c_str(), 1);
    ::unsetenv("RIGWATCH_NVML_STANDIN_CONTROL");
  }

  int32_t initialize() {
    return initializeLinux(provider, {kFixture + "/sys", kFixture + "/no-proc"}, {}, {},
                           RIGWATCH_NVML_STANDIN);
  }

  // The index of the item named name, or -1.
  int32_t indexOf(const std::string& name) {
    for (int32_t index = 0; index < provider.hardwareCount(); ++index) {
      char text[kHardwareNameCapacity];
      if (provider.hardwareName(index, text, sizeof text) && name == text) return index;
    }
    return -1;
  }

  Provider provider{kProviderName, std::make_unique<PosixFileReader>()};
};

TEST_F(NvidiaGpuTest, ReadsEveryAwakeGpuAndMarksTheSleepingOne) {
  ASSERT_EQ(initialize(), 0);
  const int32_t gpu = indexOf("nvidia-pci-0100");
  const int32_t sleeping = indexOf("nvidia-pci-0300");
  ASSERT_GE(gpu, 0);
  ASSERT_GE(sleeping, 0);
  ASSERT_TRUE(provider.updateHardware(gpu));
  SensorReading record{};
  ASSERT_TRUE(provider.reading(kTemperature, gpu, 0, &record));
  EXPECT_STREQ(record.label, "GPU Core");
  EXPECT_EQ(record.value, 61.0);
  ASSERT_TRUE(provider.reading(kPower, gpu, 0, &record));
  EXPECT_EQ(record.value, 215.5);

  ASSERT_TRUE(provider.updateHardware(sleeping));
  int present = 0;
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    for (int32_t slot = 0; slot < 32; ++slot) present += provider.reading(category, sleeping, slot, &record);
  }
  EXPECT_EQ(present, 1) << "its Suspended reading only";

  const auto details = detailsOf(provider);
  EXPECT_EQ(details["hardware"][gpu]["sensors"][0]["limits"],
            nlohmann::json({{"max", 90.0}, {"crit", 95.0}}));
}

TEST_F(NvidiaGpuTest, RefreshesFromThreadsWhileOthersInitializeAndShutDown) {
  ASSERT_EQ(initialize(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int thread = 0; thread < 4; ++thread) {
    readers.emplace_back([&] {
      SensorReading record{};
      while (!stop.load()) {
        const int32_t count = provider.hardwareCount();
        for (int32_t index = 0; index < count; ++index) {
          provider.updateHardware(index);
          // A GPU's temperature, when there is one, is the scenario's.
          if (provider.reading(kTemperature, index, 0, &record) &&
              std::string(record.label) == "GPU Core" && record.value != 61.0 &&
              record.value != 48.0) {
            ++torn;
          }
          int32_t size = 0;
          provider.details(nullptr, &size);
        }
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    if (round % 5 == 4) {
      provider.shutdown();
    } else {
      EXPECT_EQ(initialize(), 0);
    }
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace rigwatch::linux_provider
