// A chip as the lm-sensors configuration describes it: its labels, its
// computed readings and limits, its ignored channels, and the details text
// that carries the limits as they are when it is asked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "linux_provider.h"
#include "provider.h"
#include "provider_details.h"
#include "sensors_config.h"

namespace rigwatch::linux_provider {
namespace {

namespace fs = std::filesystem;

constexpr const char kConfig[] = R"(
chip "w83627thf-*"
    label in3 "+5V"
    compute in3 @ * (1 + 34/51), @ / (1 + 34/51)
    # in5 is not shown, but still feeds in4's formula
    compute in4 @ + in5_input, @ - in5_input
    # An empty label leaves the channel its name.
    label in4 ""
    ignore in5
    set in3_min 5.0 * 0.90

chip "w83627thf-virtual-0"
    # Kept as written, blanks included.
    label in3 " 5V rail"
)";

class ConfiguredChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderTemplate = (fs::temp_directory_path() / "rigwatch-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
    root = folderTemplate;
    chip = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(chip);
    fs::create_directories(root / "proc");
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"name", "w83627thf"},
             {"in3_input", "2992"},
             {"in3_min", "2700"},
             {"in3_max", "3300"},
             {"in3_alarm", "0"},
             {"in4_input", "1000"},
             {"in5_input", "500"},
             {"in5_label", "never read"},
             {"temp1_input", "40000"},
             {"temp1_crit", "90000"},
             {"temp1_crit_hyst", "85000"},
             {"temp1_type", "4"},
         }) {
      write(file, text);
    }
    config.addFile("board.conf", kConfig);
    ASSERT_TRUE(config.problems().empty());
    ASSERT_EQ(
        initializeLinux(provider, {(root / "sys").string(), (root / "proc").string()}, config), 0);
    ASSERT_EQ(provider.hardwareCount(), 1);
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& file, const std::string& text) {
    std::ofstream(chip / file) << text << "\n";
  }

  nlohmann::json details() { return detailsOf(provider); }

  fs::path root;
  fs::path chip;
  SensorsConfig config;
  Provider provider{kProviderName, std::make_unique<PosixFileReader>()};
};

TEST_F(ConfiguredChipTest, LabelsComputesAndHidesChannelsAsTheLastSectionSays) {
  ASSERT_TRUE(provider.updateHardware(0));
  const nlohmann::json text = details();
  std::vector<std::string> labels;
  for (const auto& sensor : text["hardware"][0]["sensors"]) labels.push_back(sensor["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{" 5V rail", " 5V rail Alarm", "in4", "temp1"}));

  SensorReading record{};
  ASSERT_TRUE(provider.reading(kVoltage, 0, 0, &record));
  EXPECT_STREQ(record.label, " 5V rail");
  EXPECT_NEAR(record.value, 2.992 * (1 + 34.0 / 51), 1e-12);
  ASSERT_TRUE(provider.reading(kVoltage, 0, 1, &record));
  EXPECT_DOUBLE_EQ(record.value, 1.5);  // in4 plus the ignored in5
  EXPECT_FALSE(provider.reading(kVoltage, 0, 2, &record));
  // Alarms are not computed.
  ASSERT_TRUE(provider.reading(kOther, 0, 0, &record));
  EXPECT_EQ(record.value, 0.0);
}

TEST_F(ConfiguredChipTest, LimitsAreComputedAndReadAsTheyAreWhenTheDetailsAreAskedFor) {
  const auto sensors = details()["hardware"][0]["sensors"];
  EXPECT_NEAR(sensors[0]["limits"]["min"].get<double>(), 2.7 * (1 + 34.0 / 51), 1e-12);
  EXPECT_NEAR(sensors[0]["limits"]["max"].get<double>(), 3.3 * (1 + 34.0 / 51), 1e-12);
  EXPECT_EQ(sensors[1]["limits"], nlohmann::json::object());
  EXPECT_EQ(sensors[2]["limits"], nlohmann::json::object());
  // A sensor type is a setting, not a limit.
  EXPECT_EQ(sensors[3]["limits"], (nlohmann::json{{"crit", 90.0}, {"crit_hyst", 85.0}}));

  // A limit changed between the two calls of the size protocol: the text
  // whose size was given comes whole, and the next one has the change.
  int32_t size = 0;
  provider.details(nullptr, &size);
  write("temp1_crit", "105000");
  std::string text(static_cast<std::size_t>(size), '\0');
  provider.details(text.data(), &size);
  const auto sized = nlohmann::json::parse(text.c_str());
  EXPECT_EQ(sized["hardware"][0]["sensors"][3]["limits"]["crit"], 90.0);
  EXPECT_EQ(details()["hardware"][0]["sensors"][3]["limits"]["crit"], 105.0);
}

TEST_F(ConfiguredChipTest, ARefusedInitializeLeavesNoItemsAndSaysWhyInTheDetails) {
  EXPECT_EQ(provider.refuse({"", 0, "RIGWATCH_SYSFS_ROOT names /nowhere, which is not a folder"}),
            -1);
  EXPECT_EQ(provider.hardwareCount(), 0);
  const auto text = details();
  EXPECT_EQ(text["hardware"], nlohmann::json::array());
  EXPECT_EQ(text["problems"],
            (nlohmann::json::array(
                {{{"message", "RIGWATCH_SYSFS_ROOT names /nowhere, which is not a folder"}}})));
}

}  // namespace
}  // namespace rigwatch::linux_provider
