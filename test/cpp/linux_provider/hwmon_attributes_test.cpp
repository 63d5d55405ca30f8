#include "hwmon_attributes.h"

#include <gtest/gtest.h>

#include <string>

namespace rigwatch::linux_provider {
namespace {

TEST(HwmonAttributes, ClassifiesReadingsByFileName) {
  const std::string celsius =
      "\xC2\xB0"
      "C";
  const struct {
    const char* file;
    ReadingCategory category;
    std::string unit;
    AttributeRole role;
    std::string limit;
    double kernelUnitsPerUnit;  // divisor / multiplier
  } cases[] = {
      {"in0_input", kVoltage, "V", AttributeRole::kMeasurement, "", 1e3},
      {"in14_input", kVoltage, "V", AttributeRole::kMeasurement, "", 1e3},
      {"cpu0_vid", kVoltage, "V", AttributeRole::kMeasurement, "", 1e3},
      {"temp1_input", kTemperature, celsius, AttributeRole::kMeasurement, "", 1e3},
      {"fan2_input", kFanSpeed, "RPM", AttributeRole::kMeasurement, "", 1},
      {"curr1_input", kCurrent, "A", AttributeRole::kMeasurement, "", 1e3},
      {"power1_input", kPower, "W", AttributeRole::kMeasurement, "", 1e6},
      {"power1_average", kPower, "W", AttributeRole::kAverage, "", 1e6},
      {"freq1_input", kClock, "MHz", AttributeRole::kMeasurement, "", 1e6},
      {"energy1_input", kOther, "J", AttributeRole::kMeasurement, "", 1e6},
      {"humidity1_input", kOther, "%", AttributeRole::kMeasurement, "", 1e3},
      {"pwm1", kOther, "%", AttributeRole::kMeasurement, "", 2.55},
      {"in3_alarm", kOther, "Yes/No", AttributeRole::kAlarm, "", 1},
      {"temp1_crit_alarm", kOther, "Yes/No", AttributeRole::kAlarm, "crit", 1},
      {"fan1_min_alarm", kOther, "Yes/No", AttributeRole::kAlarm, "min", 1},
      {"temp2_fault", kOther, "Yes/No", AttributeRole::kFault, "", 1},
      {"intrusion0_alarm", kOther, "Yes/No", AttributeRole::kAlarm, "", 1},
  };
  for (const auto& c : cases) {
    const auto attribute = classifyHwmonAttribute(c.file);
    ASSERT_TRUE(attribute) << c.file;
    EXPECT_EQ(attribute->category, c.category) << c.file;
    EXPECT_EQ(attribute->unit, c.unit) << c.file;
    EXPECT_EQ(attribute->role, c.role) << c.file;
    EXPECT_EQ(attribute->limit, c.limit) << c.file;
    EXPECT_DOUBLE_EQ(attribute->divisor / attribute->multiplier, c.kernelUnitsPerUnit) << c.file;
  }
  EXPECT_EQ(channelName(*classifyHwmonAttribute("temp12_crit_alarm")), "temp12");
  // As libsensors names it, so that the configuration's cpu0_vid is this
  // file, and the lm-sensors 2 name "vid" is nothing.
  EXPECT_EQ(channelName(*classifyHwmonAttribute("cpu1_vid")), "cpu1_vid");
  EXPECT_FALSE(classifyHwmonAttribute("cpu0_vid")->computable);
  EXPECT_TRUE(classifyHwmonAttribute("in0_input")->computable);
}

TEST(HwmonAttributes, IgnoresFilesThatCarryNoReading) {
  for (const char* file : {"name",
                           "uevent",
                           "temp1_label",
                           "temp1_max",
                           "temp1_crit_hyst",
                           "in0_min",
                           "in0_beep",
                           "fan1_pulses",
                           "fan1_target",
                           "fan1_div",
                           "pwm1_enable",
                           "pwm1_mode",
                           "pwm1_auto_point1_pwm",
                           "power1_cap",
                           "power1_average_interval",
                           "intrusion0_beep",
                           "beep_enable",
                           "alarms",
                           "vrm",
                           "vid",
                           "cpu0_alarm",
                           "cpu0_input",
                           "temp_input",
                           "device",
                           "temp1__alarm",
                           "foo1_input",
                           "temp1_input_extra"}) {
    EXPECT_FALSE(classifyHwmonAttribute(file)) << file;
  }
}

}  // namespace
}  // namespace rigwatch::linux_provider
