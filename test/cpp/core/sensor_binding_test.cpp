/*
 * Checks how bindSensorLibrary fills a SensorApi table from a library file: ordinals that are
 * found are stored, absent ones are cleared, and a failed load changes nothing.
 */
#include "core/sensor_binding.h"

#include <gtest/gtest.h>

namespace rigwatch {
namespace {

int32_t fakeShutdown() { return 0; }
int32_t fakeGetReading(int32_t, int32_t, int32_t, SensorReading*) { return 0; }

TEST(SensorBinding, BindsPresentOrdinalsAndClearsAbsentOnes) {
  SensorApi api;
  // Filled beforehand, so the null found after the bind must have been stored by it.
  api.getReading.store(&fakeGetReading);
  ASSERT_TRUE(bindSensorLibrary(api, LOADER_FIXTURE_PATH));
  EXPECT_NE(api.initialize.load(), nullptr);
  EXPECT_EQ(api.getReading.load(), nullptr) << "a missing ordinal stores null";
  EXPECT_FALSE(hasRequiredEntries(api));
}

TEST(SensorBinding, AFailedLoadLeavesTheTableAsItStands) {
  SensorApi api;
  ShutdownFn earlier = &fakeShutdown;
  api.shutdown.store(earlier);
  EXPECT_FALSE(bindSensorLibrary(api, "lib/does-not-exist/Corvane64.dll"));
  EXPECT_EQ(api.shutdown.load(), earlier);
}

}  // namespace
}  // namespace rigwatch
