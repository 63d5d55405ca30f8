// The sensor library's binary interface: the seven entry points, their
// ordinals, the reading record, and the naming rules the snapshot applies to
// what the library reports. Included by the addon and by every provider we
// build, so each exists exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigwatch {

// Quantity codes passed to getReading.
enum ReadingCategory : int32_t {
  kVoltage = 1,
  kTemperature = 2,
  kFanSpeed = 3,
  kCurrent = 4,
  kPower = 5,
  kClock = 6,
  kLoad = 7,
  kOther = 8,
};
constexpr int32_t kFirstCategory = kVoltage;
constexpr int32_t kLastCategory = kOther;
constexpr int32_t kSensorSlotsPerItem = 512;
constexpr int32_t kHardwareNameCapacity = 256;

// One reading, filled by getReading. Offsets are the vendor library's.
struct SensorReading {
  int32_t present;  // nonzero when the reading exists
  uint8_t padding[4];
  double value;
  char unit[312];   // NUL-terminated; only the first 7 bytes are ever compared
  char label[136];  // NUL-terminated within the field
};

static_assert(sizeof(SensorReading) == 464, "SensorReading must be 464 bytes");
static_assert(offsetof(SensorReading, present) == 0, "present at 0");
static_assert(offsetof(SensorReading, padding) == 4, "padding at 4");
static_assert(offsetof(SensorReading, value) == 8, "value at 8");
static_assert(offsetof(SensorReading, unit) == 16, "unit at 16");
static_assert(offsetof(SensorReading, label) == 328, "label at 328");

// Entry points. Results the addon never examines are still declared int32_t:
// returning a value nobody reads is harmless on every ABI we target.
using InitializeFn = int32_t (*)(uint32_t mode);
using ShutdownFn = int32_t (*)();
using GetDetailsFn = int32_t (*)(char* buffer, int32_t* size);
using GetHardwareCountFn = int32_t (*)();
using UpdateHardwareFn = int32_t (*)(int32_t hardwareIndex);
using GetHardwareNameFn = int32_t (*)(int32_t hardwareIndex, char* name, int32_t capacity);
using GetReadingFn = int32_t (*)(int32_t category, int32_t hardwareIndex, int32_t sensorIndex,
                                 SensorReading* reading);

enum class Ordinal : uint16_t {
  initialize = 564,
  shutdown = 712,
  getDetails = 945,
  getHardwareCount = 397,
  updateHardware = 268,
  getHardwareName = 538,
  getReading = 871,
};

// Naming rules that the snapshot applies and that providers lay their slots
// out by. A fan reading whose label names one of these words is keyed
// "Fan <label>" in the snapshot, and ends its sensor slot: the categories
// after the fan are not asked for that slot.
constexpr std::string_view kPrefixedFanWords[] = {"CPU", "Pump", "System", "Chassis"};
constexpr std::string_view kFanKeyPrefix = "Fan ";

inline bool isPrefixedFan(int32_t category, std::string_view label) {
  if (category != kFanSpeed) return false;
  for (std::string_view word : kPrefixedFanWords) {
    if (label.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The key under which the snapshot stores a reading of this category and
// label.
inline std::string snapshotKey(int32_t category, std::string_view label) {
  std::string key;
  if (isPrefixedFan(category, label)) key = kFanKeyPrefix;
  key.append(label);
  return key;
}

}  // namespace rigwatch

// Providers mark their entry points with this. Off Windows, ordinal N is the
// exported symbol ordinal_N; on Windows a .def file exports the same functions
// by ordinal only, so nothing is exported by name here.
#if defined(_WIN32)
#define RIGWATCH_PROVIDER_ENTRY extern "C"
#else
#define RIGWATCH_PROVIDER_ENTRY extern "C" __attribute__((visibility("default")))
#endif
