#include "hwmon_attributes.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace rigwatch::linux_provider {

namespace {

constexpr const char kOnOffUnit[] = "Yes/No";
constexpr const char kCelsius[] =
    "\xC2\xB0"
    "C";

// The channel types we report and how their measurement is read. Units of
// the kernel: millivolt, millidegree, RPM, milliampere, microwatt,
// microjoule, milli-percent, hertz; pwm duty 0..255. cpuN_vid is the core
// voltage the CPU's VID pins ask for, in millivolt; how the driver decodes
// the pins (the chip's `vrm` file) is a setting, no reading.
struct ChannelType {
  std::string_view prefix;
  ReadingCategory category;
  const char* unit;
  double multiplier;
  double divisor;
};
constexpr std::array<ChannelType, 11> kChannelTypes = {{
    {"in", kVoltage, "V", 1, 1e3},
    {"cpu", kVoltage, "V", 1, 1e3},
    {"temp", kTemperature, kCelsius, 1, 1e3},
    {"fan", kFanSpeed, "RPM", 1, 1},
    {"curr", kCurrent, "A", 1, 1e3},
    {"power", kPower, "W", 1, 1e6},
    {"freq", kClock, "MHz", 1, 1e6},
    {"energy", kOther, "J", 1, 1e6},
    {"humidity", kOther, "%", 1, 1e3},
    {"pwm", kOther, "%", 100, 255},
    // Only its alarm is a reading.
    {"intrusion", kOther, "", 1, 1},
}};

// The part of the name after "<type>N".
struct SuffixRule {
  std::string_view suffix;
  AttributeRole role;
};
constexpr std::array<SuffixRule, 3> kMeasurementSuffixes = {{
    {"_input", AttributeRole::kMeasurement},
    {"_average", AttributeRole::kAverage},
    {"_fault", AttributeRole::kFault},
}};
constexpr std::string_view kAlarmSuffix = "_alarm";
constexpr std::string_view kVidSuffix = "_vid";

// The limit files of the kernel's hwmon interface, by what follows "<type>N_".
constexpr std::array<std::string_view, 18> kLimitSuffixes = {
    "min",      "max",        "lcrit",       "crit",           "emergency", "min_hyst",
    "max_hyst", "lcrit_hyst", "crit_hyst",   "emergency_hyst", "cap",       "cap_min",
    "cap_max",  "cap_hyst",   "average_min", "average_max",    "rated_min", "rated_max",
};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

const ChannelType* channelTypeOf(std::string_view fileName, std::size_t& digits) {
  digits = fileName.find_first_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return nullptr;
  const std::string_view prefix = fileName.substr(0, digits);
  for (const ChannelType& candidate : kChannelTypes) {
    if (candidate.prefix == prefix) return &candidate;
  }
  return nullptr;
}

bool isLimitWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

}  // namespace

std::optional<HwmonAttribute> classifyHwmonAttribute(std::string_view fileName) {
  std::size_t digits = 0;
  const ChannelType* type = channelTypeOf(fileName, digits);
  if (type == nullptr) return std::nullopt;
  const std::string_view prefix = fileName.substr(0, digits);
  const int typeOrder = static_cast<int>(type - kChannelTypes.data());

  HwmonAttribute attribute;
  const char* begin = fileName.data() + digits;
  const char* end = fileName.data() + fileName.size();
  const auto [afterNumber, error] = std::from_chars(begin, end, attribute.channel);
  if (error != std::errc() || attribute.channel < 0) return std::nullopt;
  const std::string_view suffix(afterNumber, static_cast<std::size_t>(end - afterNumber));

  attribute.type = std::string(prefix);
  attribute.typeOrder = typeOrder;
  attribute.category = type->category;
  attribute.unit = type->unit;
  attribute.multiplier = type->multiplier;
  attribute.divisor = type->divisor;

  // The VID is the one file of its channel: it has no alarm, fault or limit.
  if (prefix == "cpu") {
    if (suffix != kVidSuffix) return std::nullopt;
    attribute.nameSuffix = std::string(kVidSuffix);
    attribute.computable = false;
    return attribute;
  }
  const bool isOnOff = endsWith(suffix, kAlarmSuffix) || suffix == "_fault";
  if (isOnOff) {
    attribute.category = kOther;
    attribute.unit = kOnOffUnit;
    attribute.multiplier = 1;
    attribute.divisor = 1;
  }
  if (endsWith(suffix, kAlarmSuffix)) {
    std::string_view limit = suffix.substr(0, suffix.size() - kAlarmSuffix.size());
    if (!limit.empty()) {
      if (limit.front() != '_' || !isLimitWord(limit.substr(1))) return std::nullopt;
      attribute.limit = std::string(limit.substr(1));
    }
    attribute.role = AttributeRole::kAlarm;
    return attribute;
  }
  if (prefix == "intrusion") return std::nullopt;
  // pwmN itself is the duty; pwmN_enable, pwmN_mode and the like are settings.
  if (prefix == "pwm") {
    if (!suffix.empty()) return std::nullopt;
    attribute.role = AttributeRole::kMeasurement;
    return attribute;
  }
  for (const SuffixRule& rule : kMeasurementSuffixes) {
    if (suffix == rule.suffix) {
      attribute.role = rule.role;
      return attribute;
    }
  }
  return std::nullopt;
}

std::string channelName(const HwmonAttribute& attribute) {
  return attribute.type + std::to_string(attribute.channel) + attribute.nameSuffix;
}

std::optional<KernelScale> kernelScaleOf(std::string_view fileName) {
  std::size_t digits = 0;
  const ChannelType* type = channelTypeOf(fileName, digits);
  if (type == nullptr) return std::nullopt;
  return KernelScale{type->multiplier, type->divisor};
}

bool isLimitSuffix(std::string_view suffix) {
  return std::find(kLimitSuffixes.begin(), kLimitSuffixes.end(), suffix) != kLimitSuffixes.end();
}

}  // namespace rigwatch::linux_provider
