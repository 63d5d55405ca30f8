#include "discovery.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "details_json.h"
#include "provider_entry.h"
#include "scripted_file_reader.h"

namespace rigwatch::linux_provider {
namespace {

Roots rootsOf(const std::string& machine) {
  return {fixture(machine) + "/sys", fixture(machine) + "/proc"};
}

std::vector<std::string> namesOf(const std::vector<std::unique_ptr<Item>>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->info().name);
  return names;
}

const ItemInfo& itemNamed(const std::vector<std::unique_ptr<Item>>& items,
                          const std::string& name) {
  for (const auto& item : items) {
    if (item->info().name == name) return item->info();
  }
  throw std::runtime_error("no item " + name);
}

std::vector<std::string> labelsOf(const ItemInfo& info) {
  std::vector<std::string> labels;
  for (const Sensor& sensor : info.sensors) labels.push_back(sensor.label);
  return labels;
}

TEST(Discovery, NamesEveryItemByChipBusAndAddressNeverByHwmonNumber) {
  const PosixFileReader files;
  const struct {
    const char* machine;
    std::vector<std::string> names;
  } machines[] = {
      {"intel-workstation",
       {"cpu", "memory", "coretemp-isa-0000", "coretemp-isa-0001", "nct6798-isa-0290"}},
      {"amd-desktop",
       {"cpu", "memory", "amdgpu-pci-0a00", "k10temp-pci-00c3", "nvme-pci-0100", "nvme-pci-0200"}},
      {"thinkpad-laptop",
       {"cpu", "memory", "acpitz-acpi-0", "coretemp-isa-0000", "thinkpad-isa-0000", "BAT0",
        "thermal"}},
      // No procfs here, so neither cpu nor memory.
      {"quirks", {"acpitz-virtual-0", "it8688-isa-0a20", "lm90-i2c-0-4c", "w83795g-i2c-0-2d"}},
      {"thermal-only", {"thermal"}},
  };
  for (const auto& m : machines) {
    EXPECT_EQ(namesOf(discoverItems(files, rootsOf(m.machine))), m.names) << m.machine;
  }
}

TEST(Discovery, ReadsAnUnlabelledSuperIoChipInSlotOrder) {
  const PosixFileReader files;
  const auto items = discoverItems(files, rootsOf("intel-workstation"));
  const ItemInfo& chip = itemNamed(items, "nct6798-isa-0290");
  EXPECT_EQ(chip.model, "ASUSTeK COMPUTER INC. Z10PE-D8 WS");
  EXPECT_EQ(chip.driver, "nct6775");
  // Channels by type and number (in10 after in9), each measurement before
  // its alarm; settings such as pwm1_enable or fan1_pulses are no readings.
  std::vector<std::string> expected;
  for (int i = 0; i <= 14; ++i) {
    expected.push_back("in" + std::to_string(i));
    expected.push_back("in" + std::to_string(i) + " Alarm");
  }
  for (const char* label : {"temp1", "temp2", "fan1", "fan1 Alarm", "fan2", "fan2 Alarm", "pwm1",
                            "pwm2", "intrusion0 Alarm"}) {
    expected.push_back(label);
  }
  EXPECT_EQ(labelsOf(chip), expected);
  EXPECT_EQ(chip.sensors.front().source, "in0_input");
  EXPECT_EQ(chip.sensors.back().category, kOther);
  EXPECT_EQ(chip.sensors.back().unit, "Yes/No");
}

TEST(Discovery, GivesCpuChipsTheCpuModelAndNvmeDrivesTheirOwn) {
  const PosixFileReader files;
  const auto items = discoverItems(files, rootsOf("amd-desktop"));
  EXPECT_EQ(itemNamed(items, "cpu").model, "AMD Ryzen 9 5900X 12-Core Processor");
  EXPECT_EQ(itemNamed(items, "k10temp-pci-00c3").model, "AMD Ryzen 9 5900X 12-Core Processor");
  EXPECT_EQ(itemNamed(items, "nvme-pci-0100").model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(itemNamed(items, "nvme-pci-0200").model, "WD_BLACK SN850X 2000GB");
  EXPECT_FALSE(itemNamed(items, "amdgpu-pci-0a00").model);
  // power1_average stands in for the missing power1_input.
  EXPECT_EQ(labelsOf(itemNamed(items, "amdgpu-pci-0a00")),
            (std::vector<std::string>{"vddgfx", "edge", "junction", "mem", "fan1", "PPT", "sclk",
                                      "mclk", "pwm1"}));
}

TEST(Discovery, HandlesOddChips) {
  const PosixFileReader files;
  const auto items = discoverItems(files, rootsOf("quirks"));

  // Attributes only in the device's folder.
  const ItemInfo& old = itemNamed(items, "w83795g-i2c-0-2d");
  EXPECT_EQ(labelsOf(old), (std::vector<std::string>{"in0", "temp1", "fan1"}));
  EXPECT_EQ(old.sensors[1].source, "device/temp1_input");

  // No name anywhere: the driver stands in.
  EXPECT_EQ(labelsOf(itemNamed(items, "lm90-i2c-0-4c")), (std::vector<std::string>{"temp1"}));

  const ItemInfo& it87 = itemNamed(items, "it8688-isa-0a20");
  // temp2_input is a directory and temp3_input a dangling link: left out.
  // temp4 reads below absolute zero, but may read properly later: kept.
  // Twin labels are told apart; an invalid byte becomes U+FFFD; padding is
  // trimmed.
  EXPECT_EQ(labelsOf(it87),
            (std::vector<std::string>{"VCORE (in0)", "VCORE (in1)", "CPU \xEF\xBF\xBD Zone",
                                      "temp4", "Board", "CPU Fan", "fan2", "fan2 Fault"}));
}

TEST(Discovery, ThermalZonesAreReadWhereNoHwmonChipStandsForThem) {
  const PosixFileReader files;
  const auto items = discoverItems(files, rootsOf("thermal-only"));
  const ItemInfo& zones = itemNamed(items, "thermal");
  EXPECT_EQ(labelsOf(zones), (std::vector<std::string>{"acpitz (thermal_zone0)", "x86_pkg_temp",
                                                       "acpitz (thermal_zone2)"}));
  EXPECT_EQ(zones.sensors[1].source, "thermal_zone1/temp");
  // The laptop's acpitz zone has a hwmon device of its own and shows as that
  // chip; its x86_pkg_temp zone has none.
  const auto laptop = discoverItems(files, rootsOf("thinkpad-laptop"));
  EXPECT_EQ(labelsOf(itemNamed(laptop, "thermal")), (std::vector<std::string>{"x86_pkg_temp"}));
  // An older kernel's zone links to no hwmon device; the chip of its type
  // (acpitz-virtual-0 here) is its twin all the same.
  const auto quirks = namesOf(discoverItems(files, rootsOf("quirks")));
  EXPECT_EQ(std::count(quirks.begin(), quirks.end(), "thermal"), 0);
}

TEST(Discovery, ReadsABatteryAndSkipsMains) {
  const PosixFileReader files;
  const auto items = discoverItems(files, rootsOf("thinkpad-laptop"));
  const ItemInfo& battery = itemNamed(items, "BAT0");
  EXPECT_EQ(battery.model, "SMP 01AV430");
  EXPECT_EQ(battery.driver, "battery");
  // This battery reports power, not current.
  EXPECT_EQ(labelsOf(battery),
            (std::vector<std::string>{"Charge Level", "Voltage", "Power", "Charging"}));
  EXPECT_EQ(battery.sensors[3].unit, "Yes/No");
}

TEST(Discovery, TakesClocksFromCpufreqOrElseFromCpuinfo) {
  const PosixFileReader files;
  const auto intelItems = discoverItems(files, rootsOf("intel-workstation"));
  const ItemInfo& intel = itemNamed(intelItems, "cpu");
  ASSERT_EQ(intel.sensors.size(), 10u);
  EXPECT_EQ(intel.sensors[0].label, "Total Load");
  EXPECT_EQ(intel.sensors[5].label, "Average Clock");
  EXPECT_EQ(intel.sensors[6].source,
            fixture("intel-workstation") + "/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq");
  const auto amdItems = discoverItems(files, rootsOf("amd-desktop"));
  const ItemInfo& amd = itemNamed(amdItems, "cpu");
  EXPECT_EQ(amd.sensors[6].source, "cpuinfo");
}

TEST(Discovery, ANamelessTreeGivesNoItems) {
  const PosixFileReader files;
  EXPECT_TRUE(discoverItems(files, {"/nonexistent/sys", "/nonexistent/proc"}).empty());
}

// A root with either folder is a machine's, however few sensors it has: one with
// hwmon alone, one with thermal zones alone.
TEST(Discovery, ASysfsRootWithNeitherHwmonNorThermalIsAProblemNamingIt) {
  const PosixFileReader files;
  for (const char* machine : {"intel-workstation", "thermal-only"}) {
    SCOPED_TRACE(machine);
    EXPECT_FALSE(sysfsRootProblem(files, rootsOf(machine)));
  }
  const Roots above = {fixture("amd-desktop"), fixture("amd-desktop") + "/proc"};
  const std::optional<ConfigProblem> problem = sysfsRootProblem(files, above);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->file, fixture("amd-desktop"));
  EXPECT_EQ(problem->message,
            "holds neither class/hwmon nor class/thermal, so no sensor chip or thermal zone is "
            "read");
}

TEST(DetailsJson, DescribesEachItemAndSensor) {
  const auto files = std::make_shared<const PosixFileReader>();
  const Roots roots = rootsOf("amd-desktop");
  const auto slow = SlowFiles::make(files);
  const auto details =
      nlohmann::json::parse(detailsJson(kProviderName, discoverItems(*files, roots), *slow, {}));
  EXPECT_EQ(details["provider"]["name"], "rigwatch-linux");
  EXPECT_TRUE(details["provider"]["version"].is_string());
  const auto& hardware = details["hardware"];
  ASSERT_EQ(hardware.size(), 6u);
  const auto& k10temp = hardware[3];
  EXPECT_EQ(k10temp, nlohmann::json::parse(R"({
    "name": "k10temp-pci-00c3",
    "model": "AMD Ryzen 9 5900X 12-Core Processor",
    "driver": "k10temp",
    "source": ")" + roots.sysfs + R"(/class/hwmon/hwmon2",
    "sensors": [
      {"label": "Tctl", "key": "Tctl", "category": 2, "unit": "\u00b0C", "source": "temp1_input",
       "channel": "temp1", "limits": {}},
      {"label": "Tccd1", "key": "Tccd1", "category": 2, "unit": "\u00b0C", "source": "temp3_input",
       "channel": "temp3", "limits": {}}
    ]})"));
  // Only a hwmon chip's readings have a channel.
  EXPECT_FALSE(hardware[1]["sensors"][0].contains("channel"));
  // No "model" where the kernel gives none.
  EXPECT_FALSE(hardware[2].contains("model"));
  EXPECT_EQ(
      hardware[1]["sensors"][0],
      nlohmann::json::parse(
          R"({"label":"Used","key":"Used","category":8,"unit":"GiB","source":"meminfo","limits":{}})"));
}

}  // namespace
}  // namespace rigwatch::linux_provider
