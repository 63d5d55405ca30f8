#include "operations/snapshot.h"

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace rigwatch {

namespace {

// Fan readings whose label names one of these are keyed "Fan <label>", and
// the rest of their sensor slot is not queried.
constexpr std::array<std::string_view, 4> kPrefixedFanWords = {"CPU", "Pump", "System", "Chassis"};
constexpr std::string_view kFanPrefix = "Fan ";

// Six characters, not the whole "GPU Fan": every numeric category-8 label
// that begins with them is dropped, "GPU Fault" included.
constexpr std::string_view kDroppedOtherPrefix = "GPU Fa";

// Compared with its terminating NUL, so "Yes/No " is not an on/off unit.
constexpr char kOnOffUnit[] = "Yes/No";

// Texts the library ends with a NUL inside their field; one that does not is
// cut at the field's end rather than read beyond it.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

bool isPrefixedFan(const std::string& label) {
  for (std::string_view word : kPrefixedFanWords) {
    if (label.find(word) != std::string::npos) return true;
  }
  return false;
}

// Clears the record through the C library's memset. A memset of a known
// size is inlined as `rep stos`, which costs some x86 processors (AMD EPYC
// under KVM: 35-40 ns against 9-13 ns) more than the library's vector
// stores; it runs once per sensor slot, thousands of times per snapshot. A
// pointer the compiler cannot see through keeps the call.
void clearRecord(SensorReading& reading) {
  static void* (*const volatile clear)(void*, int, std::size_t) = std::memset;
  clear(&reading, 0, sizeof reading);
}

// An init that binds a library lacking an entry stores null there while
// objects initialised earlier go on taking snapshots: reject, never call it.
template <typename Fn>
Fn boundEntry(const std::atomic<Fn>& entry, const char* name) {
  Fn fn = entry.load(std::memory_order_acquire);
  if (fn == nullptr) {
    throw std::runtime_error(std::string("sensor library entry ") + name + " is not bound");
  }
  return fn;
}

// Stores one valid reading of the given category; returns false when the
// rest of the sensor slot is to be skipped.
bool storeReading(nlohmann::json& itemReadings, int32_t category, const SensorReading& reading) {
  std::string label = fieldText(reading.label);
  if (category == kFanSpeed && isPrefixedFan(label)) {
    itemReadings[std::string(kFanPrefix) + label] = reading.value;
    return false;
  }
  if (category == kOther) {
    if (std::memcmp(reading.unit, kOnOffUnit, sizeof kOnOffUnit) == 0) {
      // NaN compares unequal to zero and so reads as on.
      itemReadings[label] = reading.value == 0.0 ? "No" : "Yes";
      return true;
    }
    if (label.compare(0, kDroppedOtherPrefix.size(), kDroppedOtherPrefix) == 0) return true;
  }
  itemReadings[label] = reading.value;
  return true;
}

}  // namespace

std::string takeSnapshot(const SensorApi& api) {
  // Loaded once, so one walk calls one consistent set of entries even while
  // another init rebinds the table; bound entries stay valid for the life of
  // the process.
  const auto getHardwareCount = boundEntry(api.getHardwareCount, "getHardwareCount");
  const auto updateHardware = boundEntry(api.updateHardware, "updateHardware");
  const auto getHardwareName = boundEntry(api.getHardwareName, "getHardwareName");
  const auto getReading = boundEntry(api.getReading, "getReading");

  nlohmann::json snapshot;
  SensorReading reading;
  const int32_t count = getHardwareCount();
  for (int32_t item = 0; item < count; ++item) {
    nlohmann::json itemReadings;
    updateHardware(item);

    // Cleared so that an item whose name the library leaves unwritten is
    // keyed by the empty text, not by the previous item's name.
    char hardwareName[kHardwareNameCapacity] = {};
    getHardwareName(item, hardwareName, kHardwareNameCapacity);

    for (int32_t sensor = 0; sensor < kSensorSlotsPerItem; ++sensor) {
      // Once per slot: the categories of one slot see the record as the
      // previous call left it.
      clearRecord(reading);
      for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
        if (getReading(category, item, sensor, &reading) == 0 || reading.present == 0) continue;
        if (!storeReading(itemReadings, category, reading)) break;
      }
    }
    snapshot[fieldText(hardwareName)] = std::move(itemReadings);
  }
  return snapshot.dump();
}

}  // namespace rigwatch
