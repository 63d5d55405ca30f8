// One look at a GPU through NVML's functions, against a library made of
// plain functions here: units, the fallbacks for older drivers, a fan count
// no board has, and a GPU that falls off the bus in the middle of it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "nvml_gpu.h"

namespace rigwatch::linux_provider {
namespace {

using nvml::Device;
using nvml::Return;

std::atomic<int> calls{0};
std::atomic<int> lostAfter{-1};

// kGpuIsLost from the call after lostAfter calls on, else success.
Return answer() {
  const int call = calls++;
  return lostAfter >= 0 && call >= lostAfter ? nvml::kGpuIsLost : nvml::kSuccess;
}

NvmlLibrary fullLibrary() {
  NvmlLibrary library;
  library.temperature = [](Device, unsigned, unsigned int* value) { *value = 61; return answer(); };
  library.powerUsage = [](Device, unsigned int* milliwatts) { *milliwatts = 215500; return answer(); };
  library.totalEnergy = [](Device, unsigned long long* millijoules) { *millijoules = 1500; return answer(); };
  library.memory = [](Device, nvml::Memory* memory) {
    *memory = {8ull << 30, 6ull << 30, 2ull << 30};
    return answer();
  };
  library.fanCount = [](Device, unsigned int* count) { *count = 2; return answer(); };
  library.fanSpeedOf = [](Device, unsigned int fan, unsigned int* speed) { *speed = 40 + fan; return answer(); };
  library.clocksEventReasons = [](Device, unsigned long long* mask) { *mask = nvml::kReasonSwPowerCap; return answer(); };
  return library;
}

class NvmlSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = 0;
    lostAfter = -1;
  }
};

TEST_F(NvmlSampleTest, GivesEachReadingInItsUnit) {
  const GpuSample sample = sampleGpu(fullLibrary(), nullptr, std::nullopt, false);
  EXPECT_EQ(sample.temperature.value, 61.0);
  EXPECT_EQ(sample.power.value, 215.5);
  EXPECT_EQ(sample.energy.value, 1.5);
  EXPECT_EQ(sample.memoryTotal.value, 8.0);
  EXPECT_EQ(sample.memoryUsed.value, 2.0);
  ASSERT_EQ(sample.fans.size(), 2u);
  EXPECT_EQ(sample.fans[1].value, 41.0);
  EXPECT_EQ(sample.reasons.value, static_cast<double>(nvml::kReasonSwPowerCap));
  // Functions the library lacks are no readings, and no sensors.
  EXPECT_FALSE(sample.clocks[0].offered());
  EXPECT_FALSE(sample.gpuLoad.offered());
  EXPECT_FALSE(sample.lost);
}

TEST_F(NvmlSampleTest, ADriverWithoutPerFanSpeedsGivesOneFan) {
  NvmlLibrary library = fullLibrary();
  library.fanCount = nullptr;
  library.fanSpeedOf = nullptr;
  library.fanSpeed = [](Device, unsigned int* speed) { *speed = 30; return answer(); };
  const GpuSample sample = sampleGpu(library, nullptr, std::nullopt, false);
  ASSERT_EQ(sample.fans.size(), 1u);
  EXPECT_EQ(sample.fans[0].value, 30.0);
}

TEST_F(NvmlSampleTest, AFanCountNoBoardHasIsCut) {
  NvmlLibrary library = fullLibrary();
  library.fanCount = [](Device, unsigned int* count) { *count = 4000000000u; return answer(); };
  EXPECT_EQ(sampleGpu(library, nullptr, std::nullopt, false).fans.size(), 16u);
}

TEST_F(NvmlSampleTest, AGpuLostInTheMiddleIsAskedNothingMore) {
  lostAfter = 1;
  const GpuSample sample = sampleGpu(fullLibrary(), nullptr, std::nullopt, false);
  ASSERT_TRUE(sample.lost);
  EXPECT_EQ(*sample.lost, "nvmlDeviceGetNumFans gave 15 (GPU is lost)");
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(sample.temperature.ok());
  EXPECT_FALSE(sample.power.ok());
}

}  // namespace
}  // namespace rigwatch::linux_provider
