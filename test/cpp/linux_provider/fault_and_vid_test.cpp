// Two channels that `sensors` shows otherwise than a plain input: one whose
// fault is on has no value, and a CPU's VID is a voltage of its own, named
// as libsensors 3 names it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "linux_provider.h"
#include "provider.h"
#include "provider_details.h"
#include "sensors_config.h"

namespace rigwatch::linux_provider {
namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

class OneChip {
 public:
  OneChip(const Files& files, const std::string& configText) {
    std::string folderTemplate = (fs::temp_directory_path() / "rigwatch-chip-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = folderTemplate;
    chip = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(chip);
    fs::create_directories(root / "proc");
    for (const auto& [file, text] : files) write(file, text);
    config.addFile("board.conf", configText);
    initialized =
        initializeLinux(provider, {(root / "sys").string(), (root / "proc").string()}, config);
  }
  ~OneChip() { fs::remove_all(root); }

  void write(const std::string& file, const std::string& text) {
    std::ofstream(chip / file) << text << "\n";
  }

  // The readings of one refresh by label, as the snapshot walk finds them.
  std::vector<std::pair<std::string, double>> readings(int32_t category) {
    provider.updateHardware(0);
    std::vector<std::pair<std::string, double>> found;
    SensorReading record{};
    for (int32_t slot = 0; slot < 16; ++slot) {
      if (provider.reading(category, 0, slot, &record))
        found.emplace_back(record.label, record.value);
    }
    return found;
  }

  fs::path root;
  fs::path chip;
  SensorsConfig config;
  Provider provider{kProviderName, std::make_unique<PosixFileReader>()};
  int initialized = -1;
};

using Readings = std::vector<std::pair<std::string, double>>;

TEST(FaultedChannel, HasNoValueWhileItsFaultIsOnAndItsValueAgainOnceItIsOff) {
  // An lm90 whose remote diode is open: the driver reads 0 for it. The
  // formula would make that -2 degrees.
  OneChip lm90({{"name", "lm90"},
                {"temp1_input", "41000"},
                {"temp2_input", "0"},
                {"temp2_max", "85000"},
                {"temp2_fault", "1"}},
               R"(chip "lm90-*"
                    label temp2 "CPU Diode"
                    compute temp2 @-2, @+2)");
  ASSERT_EQ(lm90.initialized, 0);
  EXPECT_EQ(lm90.readings(kTemperature), (Readings{{"temp1", 41.0}}));
  EXPECT_EQ(lm90.readings(kOther), (Readings{{"CPU Diode Fault", 1.0}}));

  // The details name the fault beside the sensor it silences, and keep its
  // limits: they are the chip's settings, not readings.
  const auto sensors = detailsOf(lm90.provider)["hardware"][0]["sensors"];
  ASSERT_EQ(sensors.size(), 3u);
  EXPECT_FALSE(sensors[0].contains("faultKey"));
  EXPECT_EQ(sensors[1]["label"], "CPU Diode");
  EXPECT_EQ(sensors[1]["faultKey"], "CPU Diode Fault");
  EXPECT_EQ(sensors[1]["limits"]["max"], 83.0);
  EXPECT_FALSE(sensors[2].contains("faultKey"));

  lm90.write("temp2_input", "52000");
  lm90.write("temp2_fault", "0");
  EXPECT_EQ(lm90.readings(kTemperature), (Readings{{"temp1", 41.0}, {"CPU Diode", 50.0}}));
  EXPECT_EQ(lm90.readings(kOther), (Readings{{"CPU Diode Fault", 0.0}}));
}

TEST(FaultedChannel, AFaultThatCannotBeReadLeavesTheValueAsItIs) {
  OneChip chip({{"name", "w83795g"}, {"fan1_input", "1200"}, {"fan1_fault", "not a number"}}, "");
  ASSERT_EQ(chip.initialized, 0);
  EXPECT_EQ(chip.readings(kFanSpeed), (Readings{{"fan1", 1200.0}}));
  EXPECT_EQ(chip.readings(kOther), Readings{});
}

TEST(CpuVid, IsAVoltageNamedAsLibsensorsNamesIt) {
  const Files files = {
      {"name", "w83627thf"}, {"in0_input", "1488"}, {"cpu0_vid", "1350"}, {"vrm", "90"}};
  const struct {
    const char* config;
    Readings voltages;
  } cases[] = {
      // lm-sensors 2 called it "vid"; libsensors 3 knows no such name, so
      // old files that hide or label "vid" show cpu0_vid as it is. No
      // formula turns it, and vrm (how the driver decodes the pins) is a
      // setting, not a reading.
      {R"(chip "w83627thf-*"
            ignore vid
            label vid "VID"
            compute cpu0_vid @*2, @/2)",
       {{"in0", 1.488}, {"cpu0_vid", 1.35}}},
      {R"(chip "w83627thf-*"
            label cpu0_vid "CPU VID")",
       {{"in0", 1.488}, {"CPU VID", 1.35}}},
      {R"(chip "w83627thf-*"
            ignore cpu0_vid)",
       {{"in0", 1.488}}},
  };
  for (const auto& c : cases) {
    OneChip chip(files, c.config);
    ASSERT_EQ(chip.initialized, 0) << c.config;
    EXPECT_EQ(chip.readings(kVoltage), c.voltages) << c.config;
    EXPECT_EQ(chip.readings(kOther), Readings{}) << c.config;
  }
}

}  // namespace
}  // namespace rigwatch::linux_provider
