// A GPU whose device sleeps in runtime suspend: while its power state says
// so, no refresh and no details text opens or reads any file of the chip
// (either would wake it), and the snapshot says by itself that it sleeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "linux_provider.h"
#include "provider.h"
#include "provider_details.h"
#include "scripted_file_reader.h"

namespace rigwatch::linux_provider {
namespace {

namespace fs = std::filesystem;

class SuspendedDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderTemplate = (fs::temp_directory_path() / "rigwatch-sleep-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
    root = fs::canonical(folderTemplate);
    const fs::path device = root / "sys/devices/pci0000:00/0000:03:00.0";
    fs::create_directories(device / "power");
    fs::create_directories(root / "sys/bus/pci/drivers/amdgpu");
    fs::create_directory_symlink("../../../bus/pci", device / "subsystem");
    fs::create_directory_symlink("../../../bus/pci/drivers/amdgpu", device / "driver");
    powerState = device / "power/runtime_status";
    write(powerState, "active");

    chip = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(chip);
    fs::create_directory_symlink("../../../devices/pci0000:00/0000:03:00.0", chip / "device");
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"name", "amdgpu"},
             {"temp1_label", "edge"},
             {"temp1_input", "45000"},
             {"temp1_crit", "100000"},
             {"temp1_crit_alarm", "0"},
             {"power1_average", "9000000"},
         }) {
      write(chip / file, text);
    }
    // A chip with no device, and so no power state.
    const fs::path zone = root / "sys/class/hwmon/hwmon1";
    fs::create_directories(zone);
    write(zone / "name", "acpitz");
    write(zone / "temp1_input", "30000");
    fs::create_directories(root / "proc");

    ASSERT_EQ(initializeLinux(provider, {(root / "sys").string(), (root / "proc").string()}), 0);
    // By name, acpitz-virtual-0 first.
    ASSERT_EQ(provider.hardwareCount(), 2);
    char name[kHardwareNameCapacity];
    provider.hardwareName(gpu, name, sizeof name);
    ASSERT_STREQ(name, "amdgpu-pci-0300");
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
  }

  // A new file in the place of the old one, which a kept descriptor would
  // not see: the refresh's reopen step opens it, once that step runs. The
  // folder's times go back first, so the change shows within a clock tick.
  void replace(const std::string& file, const std::string& text) {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, chip.c_str(), old, 0), 0);
    write(chip / (file + ".new"), text);
    fs::rename(chip / (file + ".new"), chip / file);
  }

  // The item's readings of the latest refresh, by label.
  std::map<std::string, double> readings(int32_t item) {
    std::map<std::string, double> found;
    for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
      for (int32_t slot = 0; slot < 8; ++slot) {
        SensorReading record{};
        if (provider.reading(category, item, slot, &record)) found[record.label] = record.value;
      }
    }
    return found;
  }

  nlohmann::json details() { return detailsOf(provider); }

  static constexpr int32_t gpu = 1;
  fs::path root;
  fs::path chip;
  fs::path powerState;
  ScriptedFileReader* files = new ScriptedFileReader;
  Provider provider{kProviderName, std::unique_ptr<FileReader>(files)};
};

TEST_F(SuspendedDeviceTest, ASleepingDeviceIsNeitherOpenedNorReadAndReadsAgainOnceAwake) {
  ASSERT_TRUE(provider.updateHardware(gpu));
  EXPECT_EQ(readings(gpu), (std::map<std::string, double>{
                               {"edge", 45.0}, {"edge Crit Alarm", 0.0}, {"power1", 9.0}}));

  write(powerState, "suspended");
  replace("temp1_input", "47000");
  const int touched = files->touchesUnder(chip.string());
  const int stateReads = files->readsOf(powerState.string());
  const int stateOpens = files->opensOf(powerState.string());
  for (int refresh = 1; refresh <= 2; ++refresh) {
    ASSERT_TRUE(provider.updateHardware(gpu));
    EXPECT_EQ(readings(gpu), (std::map<std::string, double>{{"Suspended", 1.0}}));
    // One read of the kept state, and nothing more.
    EXPECT_EQ(files->readsOf(powerState.string()), stateReads + refresh);
  }
  SensorReading record{};
  ASSERT_TRUE(provider.reading(kOther, gpu, 1, &record));
  EXPECT_STREQ(record.label, "Suspended");
  EXPECT_STREQ(record.unit, "Yes/No");

  const nlohmann::json asleep = details()["hardware"][gpu];
  EXPECT_EQ(asleep["suspended"], true);
  EXPECT_EQ(asleep["suspendedKey"], "Suspended");
  for (const auto& sensor : asleep["sensors"]) {
    EXPECT_EQ(sensor["limits"], nlohmann::json::object()) << sensor["label"];
  }
  EXPECT_EQ(asleep["sensors"].back(), (nlohmann::json{{"label", "Suspended"},
                                                      {"key", "Suspended"},
                                                      {"category", kOther},
                                                      {"unit", "Yes/No"},
                                                      {"source", "device/power/runtime_status"},
                                                      {"limits", nlohmann::json::object()}}));
  EXPECT_EQ(files->touchesUnder(chip.string()), touched);
  EXPECT_EQ(files->opensOf(powerState.string()), stateOpens);

  write(powerState, "active");
  ASSERT_TRUE(provider.updateHardware(gpu));
  EXPECT_EQ(readings(gpu), (std::map<std::string, double>{
                               {"edge", 47.0}, {"edge Crit Alarm", 0.0}, {"power1", 9.0}}));
  const nlohmann::json awake = details()["hardware"][gpu];
  EXPECT_EQ(awake["suspended"], false);
  EXPECT_EQ(awake["sensors"][0]["limits"], (nlohmann::json{{"crit", 100.0}}));
}

TEST_F(SuspendedDeviceTest, OnlyADeviceWithAPowerStateSaysWhetherItSleeps) {
  const nlohmann::json hardware = details()["hardware"];
  EXPECT_EQ(hardware[gpu]["suspended"], false);
  EXPECT_FALSE(hardware[0].contains("suspended"));
  EXPECT_FALSE(hardware[0].contains("suspendedKey"));
  EXPECT_EQ(hardware[0]["sensors"].size(), 1u);
}

// The kernel's own count of opens, which no file reader of ours can miss:
// initialize, refreshes, the details and a change of the chip's folder while
// the device sleeps open none of its files, its labels included.
TEST_F(SuspendedDeviceTest, NothingOfASleepingDeviceIsOpenedFromInitializeOn) {
  write(powerState, "suspended");
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  // The folder's watch sees a file put in the place of another too; the
  // folder itself may be listed and watched, and `name` is the hwmon core's.
  ASSERT_GE(::inotify_add_watch(watcher, chip.c_str(), IN_OPEN), 0);
  const std::vector<std::string> deviceFiles = {"temp1_label", "temp1_input", "temp1_crit",
                                                "temp1_crit_alarm", "power1_average"};
  const auto opens = [&] {
    int count = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t length; (length = ::read(watcher, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::find(deviceFiles.begin(), deviceFiles.end(),
                                        std::string(event->name)) != deviceFiles.end()) {
          ++count;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  };

  ASSERT_EQ(initializeLinux(provider, {(root / "sys").string(), (root / "proc").string()}), 0);
  for (int refresh = 0; refresh < 3; ++refresh) {
    ASSERT_TRUE(provider.updateHardware(gpu));
    EXPECT_EQ(readings(gpu), (std::map<std::string, double>{{"Suspended", 1.0}}));
  }
  const nlohmann::json asleep = details()["hardware"][gpu];
  EXPECT_EQ(asleep["suspended"], true);
  replace("power1_average", "8000000");
  ASSERT_TRUE(provider.updateHardware(gpu));
  details();
  EXPECT_EQ(opens(), 0);

  // Its labels were not read: its readings go by their channels' names.
  write(powerState, "active");
  ASSERT_TRUE(provider.updateHardware(gpu));
  ASSERT_TRUE(provider.updateHardware(gpu));
  EXPECT_EQ(readings(gpu), (std::map<std::string, double>{
                               {"temp1", 45.0}, {"temp1 Crit Alarm", 0.0}, {"power1", 8.0}}));
  EXPECT_GT(opens(), 0);
  ::close(watcher);
}

}  // namespace
}  // namespace rigwatch::linux_provider
