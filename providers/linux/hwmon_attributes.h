// What a hwmon attribute file is, read from its name alone: which channel it
// belongs to, what it measures, in which category and unit it is reported,
// and how the kernel's integer becomes that unit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rigwatch/sensor_library.h"
#include "on_kit.h"

namespace rigwatch::linux_provider {

enum class AttributeRole {
  kMeasurement,  // <type>N_input, and the bare pwmN duty
  kAverage,      // <type>N_average, used where the channel has no _input
  kAlarm,        // <type>N_alarm, <type>N_<limit>_alarm
  kFault,        // <type>N_fault
};

struct HwmonAttribute {
  std::string type;   // "temp", "in", "fan", ...
  int channel = 0;    // the N of the name
  std::string limit;  // for alarms on a limit: "crit", "max", ...; else empty
  AttributeRole role = AttributeRole::kMeasurement;
  ReadingCategory category = kOther;
  const char* unit = "";
  double multiplier = 1.0;  // value = kernel integer * multiplier / divisor
  double divisor = 1.0;
  int typeOrder = 0;  // rank of the type in the table, for a stable order
  // What follows "<type>N" in the channel's name: "_vid" for cpuN_vid, whose
  // one file is a channel of its own, as libsensors names it; else empty.
  std::string nameSuffix;
  // Whether the configuration's compute statements turn it: libsensors
  // turns no VID.
  bool computable = true;
};

// The attribute a file name stands for; nullopt for every file that carries
// no reading (labels, limits, enables, "name", "uevent", ...).
std::optional<HwmonAttribute> classifyHwmonAttribute(std::string_view fileName);

// The channel's name, as configuration statements and `<name>_label` name
// it: "temp1", "in0", "pwm2", "cpu0_vid".
std::string channelName(const HwmonAttribute& attribute);

// How the kernel's integer in any file of a channel type ("in0_max",
// "temp1_crit_hyst", "power1_cap") becomes the unit of its readings.
struct KernelScale {
  double multiplier = 1.0;
  double divisor = 1.0;
};
std::optional<KernelScale> kernelScaleOf(std::string_view fileName);

// The suffixes of a channel's files that are limits in the unit of its
// reading: "min", "max", "crit", "max_hyst", "cap", ... Alarms, faults,
// settings (beep, fan divisors, sensor types, offsets) and history (lowest,
// highest) are not.
bool isLimitSuffix(std::string_view suffix);

}  // namespace rigwatch::linux_provider
