#include "proc_parsers.h"

#include <gtest/gtest.h>

namespace rigwatch::linux_provider {
namespace {

TEST(ProcStat, CountsBusyAndTotalTicksWithoutGuestTime) {
  const auto cpus = parseProcStat(
      "cpu  10 1 5 80 4 0 0 0 7 7\n"
      "cpu0 6 1 3 40 2 0 0 0 7 7\n"
      "cpu1 4 0 2 40 2 0 0 0 0 0\n"
      "intr 123 0 0\n"
      "cpufreq junk\n"
      "cpu2 1 2 3\n"
      "cpu3 18446744073709551616 0 0 0\n"  // one past the largest counter
      "cpu4 1 2 -3 4\n"
      "ctxt 456\n");
  ASSERT_EQ(cpus.size(), 3u);
  // busy: user + nice + system + irq + softirq + steal; total adds idle and iowait.
  EXPECT_EQ(cpus.at(kAllCpus).busy, 16u);
  EXPECT_EQ(cpus.at(kAllCpus).total, 100u);
  EXPECT_EQ(cpus.at(0).busy, 10u);
  EXPECT_EQ(cpus.at(1).total, 48u);
}

TEST(ProcStat, ReadsOldKernelsWithFewerColumns) {
  const auto cpus = parseProcStat("cpu 1 2 3 4\ncpu0 1 2 3 4\n");
  EXPECT_EQ(cpus.at(0).busy, 6u);
  EXPECT_EQ(cpus.at(0).total, 10u);
}

TEST(LoadPercent, IsTheBusyShareOfTheTicksBetweenTwoReadings) {
  EXPECT_DOUBLE_EQ(loadPercent({10, 100}, {35, 200}), 25.0);
  EXPECT_DOUBLE_EQ(loadPercent({10, 100}, {110, 200}), 100.0);
  // No tick between the two: 0, never NaN.
  EXPECT_EQ(loadPercent({10, 100}, {10, 100}), 0.0);
  // Counters that went back (a CPU that came online again).
  EXPECT_EQ(loadPercent({500, 1000}, {10, 100}), 0.0);
}

TEST(CpuInfo, TakesEachProcessorsClockAndTheModel) {
  const CpuInfo info = parseCpuInfo(
      "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\n"
      "model name\t: AMD Ryzen 9 5900X 12-Core Processor\ncpu MHz\t\t: 3700.000\n\n"
      "processor\t: 1\nmodel name\t: AMD Ryzen 9 5900X 12-Core Processor\ncpu MHz\t\t: 2200.5\n");
  EXPECT_EQ(info.model, "AMD Ryzen 9 5900X 12-Core Processor");
  ASSERT_EQ(info.clockMhz.size(), 2u);
  EXPECT_DOUBLE_EQ(info.clockMhz.at(0), 3700.0);
  EXPECT_DOUBLE_EQ(info.clockMhz.at(1), 2200.5);
}

TEST(CpuInfo, FallsBackToOtherArchitecturesModelKeys) {
  // arm64 has neither "model name" per core nor "cpu MHz".
  const CpuInfo arm = parseCpuInfo(
      "processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n\n"
      "Hardware\t: BCM2835\n");
  EXPECT_EQ(arm.model, "BCM2835");
  EXPECT_TRUE(arm.clockMhz.empty());
  EXPECT_EQ(parseCpuInfo("processor\t: 0\ncpu\t\t: POWER9 (raw)\n").model, "POWER9 (raw)");
}

TEST(MemInfo, ReadsTheWantedKeysInTheirOrder) {
  const auto values = parseMemInfo(
      "MemTotal:       32795088 kB\nMemAvailable:   27890123 kB\nHugePages_Total:       0\n"
      "broken line\nMemTotal:       1 kB\nCached: lots kB\n",
      {"HugePages_Total", "MemTotal", "MemAvailable", "Cached", "MemFree"});
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], 0u);
  EXPECT_EQ(values[1], 32795088u);  // the first line of a key given twice
  EXPECT_EQ(values[2], 27890123u);
  EXPECT_EQ(values[3], std::nullopt);  // no number
  EXPECT_EQ(values[4], std::nullopt);  // no line
}

}  // namespace
}  // namespace rigwatch::linux_provider
