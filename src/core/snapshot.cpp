#include "core/snapshot.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace rigwatch {

namespace {

// Six characters, not the whole "GPU Fan": every numeric category-8 label
// that begins with them is dropped, "GPU Fault" included.
constexpr std::string_view kDroppedOtherPrefix = "GPU Fa";

// Compared with its terminating NUL, so "Yes/No " is not an on/off unit.
constexpr char kOnOffUnit[] = "Yes/No";

// Texts the library ends with a NUL inside their field; one that does not is
// cut at the field's end rather than read beyond it.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// Clears the record through the C library's memset. A memset of a known
// size is inlined as `rep stos`, which some x86 processors (AMD EPYC under
// KVM) run about 27 ns slower per clear than the library's vector stores; it
// runs once per sensor slot, 2,560 times in a snapshot of the largest
// fixture tree, where the inlined clear made a status() 40% slower (about 70
// us more on 170 us). A pointer the compiler cannot see through keeps the
// call.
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

// Stores one valid reading of the given category under its key; a later
// store under a key replaces the earlier value. Returns false when the rest
// of the sensor slot is to be skipped.
bool storeReading(nlohmann::json& itemReadings, int32_t category, const SensorReading& reading) {
  const std::string_view label = fieldText(reading.label);
  if (isPrefixedFan(category, label)) {
    itemReadings[std::string(kFanKeyPrefix).append(label)] = reading.value;
    return false;
  }
  if (category == kOther) {
    if (std::memcmp(reading.unit, kOnOffUnit, sizeof kOnOffUnit) == 0) {
      // NaN compares unequal to zero and so reads as on.
      itemReadings[label] = reading.value == 0.0 ? "No" : "Yes";
      return true;
    }
    if (label.substr(0, kDroppedOtherPrefix.size()) == kDroppedOtherPrefix) return true;
  }
  itemReadings[label] = reading.value;
  return true;
}

// Queries one category of a sensor slot; false when the rest of the slot is
// to be skipped.
inline bool readCategory(GetReadingFn getReading, int32_t category, int32_t item, int32_t sensor,
                         SensorReading& reading, nlohmann::json& itemReadings) {
  if (getReading(category, item, sensor, &reading) == 0 || reading.present == 0) return true;
  return storeReading(itemReadings, category, reading);
}

constexpr auto kCategoryOffsets =
    std::make_integer_sequence<int32_t, kLastCategory - kFirstCategory + 1>();

// The categories of a slot in ascending order, written out as one call after
// the other rather than looped over. The walk of the largest fixture tree
// makes 20,480 library calls, most of them for empty slots, and a loop over
// the categories made its status() 7% slower (15-20 us on 200-320 us): with
// the store inlined into the loop, the entry, item, slot and record went back
// to the stack and were reloaded for every call; unrolling the loop by pragma
// won back less than half of it. The fold stops at the first category that
// ends the slot.
template <int32_t... Offsets>
void readSlot(std::integer_sequence<int32_t, Offsets...>, GetReadingFn getReading, int32_t item,
              int32_t sensor, SensorReading& reading, nlohmann::json& itemReadings) {
  (readCategory(getReading, kFirstCategory + Offsets, item, sensor, reading, itemReadings) && ...);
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

  // Null when no item is read. Its objects keep their members sorted by the
  // bytes of their keys, the order the text is in.
  nlohmann::json snapshot;
  SensorReading reading;
  const int32_t count = getHardwareCount();
  for (int32_t item = 0; item < count; ++item) {
    updateHardware(item);

    // Cleared so that an item whose name the library leaves unwritten is
    // keyed by the empty text, not by the previous item's name.
    char hardwareName[kHardwareNameCapacity] = {};
    getHardwareName(item, hardwareName, kHardwareNameCapacity);
    nlohmann::json itemReadings;

    for (int32_t sensor = 0; sensor < kSensorSlotsPerItem; ++sensor) {
      // Once per slot: the categories of one slot see the record as the
      // previous call left it.
      clearRecord(reading);
      readSlot(kCategoryOffsets, getReading, item, sensor, reading, itemReadings);
    }
    // A later item of the same name replaces the earlier one whole.
    snapshot[fieldText(hardwareName)] = std::move(itemReadings);
  }
  return snapshot.dump();
}

}  // namespace rigwatch
