#include "provider.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "linux_provider.h"
#include "scripted_file_reader.h"

namespace rigwatch::linux_provider {
namespace {

class ProviderTest : public ::testing::Test {
 protected:
  void start(const std::string& machine) {
    root = fixture(machine);
    ASSERT_EQ(initializeLinux(provider, {root + "/sys", root + "/proc"}), 0);
  }

  int32_t indexOf(const std::string& name) {
    char buffer[kHardwareNameCapacity];
    for (int32_t i = 0; i < provider.hardwareCount(); ++i) {
      provider.hardwareName(i, buffer, sizeof buffer);
      if (name == buffer) return i;
    }
    ADD_FAILURE() << "no item " << name;
    return -1;
  }

  // The reading of a category's slot, or nullopt.
  std::optional<double> value(int32_t item, int32_t category, int32_t slot,
                              std::string* label = nullptr) {
    SensorReading record{};
    if (!provider.reading(category, item, slot, &record)) return std::nullopt;
    EXPECT_NE(record.present, 0);
    if (label != nullptr) *label = record.label;
    return record.value;
  }

  ScriptedFileReader* files = new ScriptedFileReader;
  Provider provider{kProviderName, std::unique_ptr<FileReader>(files)};
  std::string root;
};

TEST_F(ProviderTest, AFailedReadSkipsOnlyThatReadingForOneRefreshAndIsNeverRetried) {
  start("intel-workstation");
  const int32_t chip = indexOf("nct6798-isa-0290");
  const std::string temp1 = root + "/sys/class/hwmon/hwmon3/temp1_input";
  for (int error : {EAGAIN, EIO, ENODATA, ENODEV}) {
    files->fail(temp1, error);
    const int readsBefore = files->readsOf(temp1);
    ASSERT_TRUE(provider.updateHardware(chip));
    EXPECT_EQ(files->readsOf(temp1), readsBefore + 1) << error;
    EXPECT_FALSE(value(chip, kTemperature, 0)) << error;
    EXPECT_EQ(value(chip, kTemperature, 1), 41.5) << error;
    EXPECT_EQ(value(chip, kVoltage, 0), 1.048) << error;

    files->heal(temp1);
    provider.updateHardware(chip);
    EXPECT_EQ(value(chip, kTemperature, 0), 36.0) << error;
  }
}

TEST_F(ProviderTest, ValuesTakeTheUnitsOfTheTable) {
  start("intel-workstation");
  const int32_t chip = indexOf("nct6798-isa-0290");
  provider.updateHardware(chip);
  std::string label;
  EXPECT_EQ(value(chip, kFanSpeed, 0, &label), 1250.0);
  EXPECT_EQ(label, "fan1");
  // Category 8 holds the 15 voltage alarms, the 2 fan alarms, then pwm1,
  // which reads 128 of 255.
  EXPECT_DOUBLE_EQ(*value(chip, kOther, 17, &label), 128 * 100.0 / 255);
  EXPECT_EQ(label, "pwm1");
  SensorReading record{};
  ASSERT_TRUE(provider.reading(kOther, chip, 19, &record));
  EXPECT_STREQ(record.label, "intrusion0 Alarm");
  EXPECT_STREQ(record.unit, "Yes/No");
  EXPECT_EQ(record.value, 1.0);
}

TEST_F(ProviderTest, ASensorThatFailsAtDiscoveryIsKeptForLaterRefreshes) {
  const std::string temp1 = fixture("amd-desktop") + "/sys/class/hwmon/hwmon2/temp1_input";
  files->fail(temp1, EIO);
  start("amd-desktop");
  const int32_t chip = indexOf("k10temp-pci-00c3");
  provider.updateHardware(chip);
  EXPECT_FALSE(value(chip, kTemperature, 0));
  files->heal(temp1);
  provider.updateHardware(chip);
  std::string label;
  EXPECT_EQ(value(chip, kTemperature, 0, &label), 52.25);
  EXPECT_EQ(label, "Tctl");
}

TEST_F(ProviderTest, NoReadingBelowAbsoluteZeroAndNoneBeforeTheFirstRefresh) {
  start("quirks");
  const int32_t chip = indexOf("it8688-isa-0a20");
  EXPECT_FALSE(value(chip, kTemperature, 0));
  provider.updateHardware(chip);
  EXPECT_EQ(value(chip, kTemperature, 0), 40.0);
  EXPECT_FALSE(value(chip, kTemperature, 1));  // temp4: -274 degrees
  EXPECT_EQ(value(chip, kTemperature, 2), 33.0);
}

TEST_F(ProviderTest, NoReadingHidesInASlotThatAFanNamedCpuEnds) {
  start("quirks");
  const int32_t chip = indexOf("it8688-isa-0a20");
  provider.updateHardware(chip);
  std::string label;
  EXPECT_EQ(value(chip, kFanSpeed, 0, &label), 1320.0);
  EXPECT_EQ(label, "CPU Fan");
  EXPECT_FALSE(value(chip, kOther, 0));
  EXPECT_EQ(value(chip, kOther, 1, &label), 1.0);
  EXPECT_EQ(label, "fan2 Fault");
}

TEST_F(ProviderTest, ARecordReusedForTheNextCategoryKeepsNothingOfTheLastText) {
  start("intel-workstation");
  const int32_t chip = indexOf("coretemp-isa-0000");
  provider.updateHardware(chip);
  SensorReading record;
  std::memset(&record, 'x', sizeof record);
  ASSERT_TRUE(provider.reading(kTemperature, chip, 0, &record));
  EXPECT_STREQ(record.label, "Package id 0");
  EXPECT_EQ(std::string(record.unit, 4), std::string("\xC2\xB0"
                                                     "C\0",
                                                     4));
  for (std::size_t i = std::strlen(record.label); i < sizeof record.label; ++i) {
    ASSERT_EQ(record.label[i], '\0') << i;
  }
  EXPECT_FALSE(provider.reading(kTemperature, chip, 99, &record));
  EXPECT_EQ(record.present, 0);
  for (auto [category, slot] : {std::pair{0, 0}, {9, 0}, {2, -1}, {2, 512}}) {
    EXPECT_FALSE(provider.reading(category, chip, slot, &record));
  }
  EXPECT_FALSE(provider.reading(kTemperature, chip, 0, nullptr));
  EXPECT_FALSE(provider.reading(kTemperature, 99, 0, &record));
  EXPECT_FALSE(provider.reading(kTemperature, -1, 0, &record));
}

TEST_F(ProviderTest, CpuLoadCoversTheTimeSinceThePreviousRefreshTheFirstSinceBoot) {
  const std::string stat = fixture("amd-desktop") + "/proc/stat";
  files->setContents(stat, "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n");
  start("amd-desktop");
  const int32_t cpu = indexOf("cpu");
  std::string label;

  // Since boot, whatever initialize saw: 250 of 1,200 ticks busy.
  files->setContents(stat, "cpu  150 0 100 950 0 0 0 0 0 0\ncpu0 150 0 100 950 0 0 0 0 0 0\n");
  provider.updateHardware(cpu);
  EXPECT_DOUBLE_EQ(*value(cpu, kLoad, 0, &label), 250.0 * 100 / 1200);
  EXPECT_EQ(label, "Total Load");
  EXPECT_DOUBLE_EQ(*value(cpu, kLoad, 1, &label), 250.0 * 100 / 1200);
  EXPECT_EQ(label, "CPU0 Load");

  // From the first refresh on, since the previous one: 50 of 200 ticks.
  files->setContents(stat, "cpu  200 0 100 1100 0 0 0 0 0 0\ncpu0 200 0 100 1100 0 0 0 0 0 0\n");
  provider.updateHardware(cpu);
  EXPECT_DOUBLE_EQ(*value(cpu, kLoad, 0), 25.0);

  // No tick since: 0, not NaN.
  provider.updateHardware(cpu);
  EXPECT_EQ(value(cpu, kLoad, 0), 0.0);

  files->setContents(stat, "cpu  300 0 100 1100 0 0 0 0 0 0\ncpu0 300 0 100 1100 0 0 0 0 0 0\n");
  provider.updateHardware(cpu);
  EXPECT_EQ(value(cpu, kLoad, 0), 100.0);
}

TEST_F(ProviderTest, ClocksAndMemoryComeInMegahertzAndGibibytes) {
  start("intel-workstation");
  const int32_t cpu = indexOf("cpu");
  const int32_t memory = indexOf("memory");
  provider.updateHardware(cpu);
  provider.updateHardware(memory);
  std::string label;
  EXPECT_EQ(value(cpu, kClock, 0, &label), (3400 + 1200 + 2800 + 3600) / 4.0);
  EXPECT_EQ(label, "Average Clock");
  EXPECT_EQ(value(cpu, kClock, 2, &label), 1200.0);
  EXPECT_EQ(label, "CPU1 Clock");
  const double total = 65842112 / 1048576.0;
  const double available = 58123456 / 1048576.0;
  EXPECT_DOUBLE_EQ(*value(memory, kOther, 0), total - available);
  EXPECT_DOUBLE_EQ(*value(memory, kOther, 1), available);
  EXPECT_DOUBLE_EQ(*value(memory, kOther, 2), total);
  EXPECT_DOUBLE_EQ(*value(memory, kLoad, 0), 100.0 * (total - available) / total);
}

TEST_F(ProviderTest, ABatteryChargesWhenItsStatusSaysSo) {
  start("thinkpad-laptop");
  const int32_t battery = indexOf("BAT0");
  const std::string status = root + "/sys/class/power_supply/BAT0/status";
  provider.updateHardware(battery);
  EXPECT_EQ(value(battery, kOther, 0), 87.0);
  EXPECT_EQ(value(battery, kVoltage, 0), 12.233);
  EXPECT_EQ(value(battery, kPower, 0), 8.417);
  EXPECT_EQ(value(battery, kOther, 1), 0.0);
  files->setContents(status, "Charging\n");
  provider.updateHardware(battery);
  EXPECT_EQ(value(battery, kOther, 1), 1.0);
}

TEST_F(ProviderTest, HardwareNamesStayInsideTheCallersBuffer) {
  start("amd-desktop");
  const int32_t chip = indexOf("k10temp-pci-00c3");
  char name[8];
  std::memset(name, 'x', sizeof name);
  EXPECT_TRUE(provider.hardwareName(chip, name, 8));
  EXPECT_STREQ(name, "k10temp");
  EXPECT_FALSE(provider.hardwareName(chip, name, 0));
  EXPECT_FALSE(provider.hardwareName(chip, nullptr, 8));
  EXPECT_FALSE(provider.hardwareName(99, name, 8));
  EXPECT_STREQ(name, "");
}

TEST_F(ProviderTest, DetailsFollowTheSizeProtocolAndNeverOverrun) {
  start("amd-desktop");
  int32_t size = 0;
  provider.details(nullptr, &size);
  ASSERT_GT(size, 1);
  std::vector<char> buffer(static_cast<std::size_t>(size) + 4, 'x');
  provider.details(buffer.data(), &size);
  EXPECT_EQ(std::strlen(buffer.data()), static_cast<std::size_t>(size) - 1);
  EXPECT_EQ(buffer[static_cast<std::size_t>(size)], 'x');

  // A size from before a rediscovery that found more: cut, still ended.
  int32_t small = 10;
  std::vector<char> shortBuffer(12, 'x');
  provider.details(shortBuffer.data(), &small);
  EXPECT_EQ(std::string(shortBuffer.data()), R"({"provide)");
  EXPECT_EQ(shortBuffer[10], 'x');
  provider.details(buffer.data(), nullptr);
}

TEST_F(ProviderTest, AfterShutdownEveryEntryReportsNothingUntilTheNextInitialize) {
  start("intel-workstation");
  ASSERT_EQ(provider.hardwareCount(), 5);
  provider.shutdown();
  provider.shutdown();
  EXPECT_EQ(provider.hardwareCount(), 0);
  EXPECT_FALSE(provider.updateHardware(0));
  char name[16] = "stale";
  EXPECT_FALSE(provider.hardwareName(0, name, sizeof name));
  EXPECT_STREQ(name, "");
  SensorReading record{};
  record.present = 1;
  EXPECT_FALSE(provider.reading(kTemperature, 0, 0, &record));
  EXPECT_EQ(record.present, 0);
  int32_t size = 99;
  provider.details(nullptr, &size);
  EXPECT_EQ(size, 0);

  start("thermal-only");
  EXPECT_EQ(provider.hardwareCount(), 1);
}

// A machine of `chips` hwmon chips, each with one temperature of chip + 1
// degrees, in a fresh folder of its own.
std::string manyChips(int chips) {
  std::string folderTemplate =
      (std::filesystem::temp_directory_path() / "rigwatch-chips-XXXXXX").string();
  if (::mkdtemp(folderTemplate.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << errno;
  const std::filesystem::path root = folderTemplate;
  for (int chip = 0; chip < chips; ++chip) {
    const std::filesystem::path folder =
        root / "sys/class/hwmon" / ("hwmon" + std::to_string(chip));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "name") << "chip" << chip << "\n";
    std::ofstream(folder / "temp1_input") << (chip + 1) * 1000 << "\n";
  }
  std::filesystem::create_directories(root / "proc");
  return root.string();
}

TEST_F(ProviderTest, EveryItemAnswersItsOwnSlotsHoweverManyAndAfterASmallerInitialize) {
  // 70 chips outgrow the first table of slot counts, 300 the one after it;
  // then a set of one item leaves the rest empty.
  const auto readsEveryChip = [&](int chips) {
    const std::string machine = manyChips(chips);
    root = machine;
    ASSERT_EQ(initializeLinux(provider, {root + "/sys", root + "/proc"}), 0);
    ASSERT_EQ(provider.hardwareCount(), chips);
    for (int32_t item = 0; item < chips; ++item) {
      ASSERT_TRUE(provider.updateHardware(item));
      // Items come in the order of their names; the name tells the chip.
      char name[kHardwareNameCapacity];
      provider.hardwareName(item, name, sizeof name);
      const int chip = std::atoi(name + std::strlen("chip"));
      EXPECT_EQ(value(item, kTemperature, 0), chip + 1.0) << name;
      EXPECT_EQ(value(item, kTemperature, 1), std::nullopt) << item;
      EXPECT_EQ(value(item, kVoltage, 0), std::nullopt) << item;
      EXPECT_EQ(value(item, kTemperature, kSensorSlotsPerItem), std::nullopt) << item;
    }
    EXPECT_EQ(value(chips, kTemperature, 0), std::nullopt);
    EXPECT_EQ(value(-1, kTemperature, 0), std::nullopt);
    EXPECT_EQ(value(0, kTemperature, -1), std::nullopt);
    EXPECT_EQ(value(0, kFirstCategory - 1, 0), std::nullopt);
    EXPECT_EQ(value(0, kLastCategory + 1, 0), std::nullopt);
    std::filesystem::remove_all(machine);
  };
  readsEveryChip(70);
  readsEveryChip(300);
  readsEveryChip(90);

  start("thermal-only");
  ASSERT_EQ(provider.hardwareCount(), 1);
  provider.updateHardware(0);
  for (int32_t item = 1; item < 300; ++item) {
    EXPECT_EQ(value(item, kTemperature, 0), std::nullopt) << item;
  }
}

// Run under ThreadSanitizer by npm run test:tsan: readers past the first
// items while each initialize outgrows the table of slot counts the readers
// may still be looking at, and a shutdown empties it.
TEST_F(ProviderTest, ReadersOfLaterItemsWhileTheSetGrowsAndShrinks) {
  std::vector<std::string> machines;
  for (int chips : {70, 140, 280, 10}) machines.push_back(manyChips(chips));
  std::atomic<bool> stop{false};
  std::atomic<int> readings{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      SensorReading record{};
      while (!stop.load()) {
        for (int32_t item = 0; item < 300; ++item) {
          if (provider.reading(kTemperature, item, 0, &record)) {
            ASSERT_EQ(std::strcmp(record.label, "temp1"), 0);
            readings.fetch_add(1);
          }
          ASSERT_FALSE(provider.reading(kTemperature, item, 1, &record));
        }
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    for (const std::string& machine : machines) {
      ASSERT_EQ(initializeLinux(provider, {machine + "/sys", machine + "/proc"}), 0);
      for (int32_t item = 0; item < provider.hardwareCount(); ++item) provider.updateHardware(item);
    }
    provider.shutdown();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_GT(readings.load(), 0);
  for (const std::string& machine : machines) std::filesystem::remove_all(machine);
}

// Run under ThreadSanitizer by npm run test:tsan.
TEST_F(ProviderTest, ManyThreadsReadWhileInitializeAndShutdownComeAndGo) {
  start("amd-desktop");
  std::atomic<bool> stop{false};
  std::atomic<int> readings{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      SensorReading record;
      char name[kHardwareNameCapacity];
      while (!stop.load()) {
        const int32_t count = provider.hardwareCount();
        for (int32_t item = 0; item < count + 1; ++item) {
          provider.updateHardware(item);
          provider.hardwareName(item, name, sizeof name);
          for (int32_t slot = 0; slot < 16; ++slot) {
            std::memset(&record, 0, sizeof record);
            for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
              if (provider.reading(category, item, slot, &record)) {
                ASSERT_NE(std::memchr(record.label, '\0', sizeof record.label), nullptr);
                ASSERT_GT(std::strlen(record.label), 0u);
                readings.fetch_add(1);
              }
            }
          }
        }
        int32_t size = 0;
        provider.details(nullptr, &size);
      }
    });
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end) {
        initializeLinux(provider, {root + "/sys", root + "/proc"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        provider.shutdown();
      }
    });
  }
  std::this_thread::sleep_until(end);
  initializeLinux(provider, {root + "/sys", root + "/proc"});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_GT(readings.load(), 0);
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST_F(ProviderTest, KeepsItsFilesOpenFromTheirFirstReadToShutdownAndLeaksNoneOverManyCycles) {
  // The first refresh reads by path, within the budget; the second through
  // descriptors it keeps.
  const auto refreshTwice = [&] {
    for (int round = 0; round < 2; ++round) {
      for (int32_t item = 0; item < provider.hardwareCount(); ++item) provider.updateHardware(item);
    }
  };
  const std::size_t before = openDescriptors();
  start("intel-workstation");
  // Folders to watch only: no file opens before a refresh reads it.
  EXPECT_LT(openDescriptors(), before + 20);
  refreshTwice();
  // 59 files and 9 folders of the fixture tree.
  EXPECT_GE(openDescriptors(), before + 50);
  start("intel-workstation");  // replaces the items, and closes the old ones' files
  refreshTwice();
  const std::size_t open = openDescriptors();
  EXPECT_GE(open, before + 50);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    provider.shutdown();
    ASSERT_EQ(openDescriptors(), before) << cycle;
    start("intel-workstation");
    refreshTwice();
  }
  EXPECT_EQ(openDescriptors(), open);
  provider.shutdown();
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace rigwatch::linux_provider
