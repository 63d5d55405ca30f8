#include "core/snapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// KVM) run markedly slower than the library's vector stores, and the clear
// runs once per sensor slot, thousands of times a snapshot: inlined, it made
// a status() much slower (bench/README.md has the figures). A pointer the
// compiler cannot see through keeps the call.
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

// The document as the walk fills it, written as the text nlohmann::json's
// dump() makes of the same stores into an object of objects: members sorted
// by the bytes of their keys, a later store under a key replacing the earlier
// value, a later item of a name replacing the earlier one whole. It keeps the
// stores in walk order, side by side, and writes the text itself, because
// building that tree and dumping it made a status() on the largest fixture
// tree 5-15% slower (two builds alternating in one process; a map node and a
// JSON value per reading, allocated and freed again). The text is still
// nlohmann's: a key of printable ASCII, which dump() writes unchanged, is
// copied as it stands; any other key is written by dump() itself, so its
// escapes and its UTF-8 error (type_error 316, for the first bad key in the
// text) are nlohmann's own; numbers, see appendNumber. Under the replace
// policy a key is made valid as it is stored, so that the sorting, and a
// later store under a key replacing the earlier one, apply to the keys as
// they are written.
class SnapshotDocument {
 public:
  explicit SnapshotDocument(const NonUtf8Keys& nonUtf8) : nonUtf8(nonUtf8) {}

  void beginItem(std::string_view name) {
    const std::size_t offset = append(name);
    items.push_back({offset, keys.size() - offset, stored.size(), 0});
  }

  void storeNumber(std::string_view prefix, std::string_view label, double value) {
    store(prefix, label, value, nullptr);
  }
  void storeText(std::string_view label, const char* text) { store({}, label, 0.0, text); }

  // "null" when no item began.
  std::string text() {
    if (items.empty()) return "null";
    std::string result;
    result.reserve(keys.size() + stored.size() * kNumberBytes + items.size() * 8 + 2);
    const auto writeKey = [&](std::size_t offset, std::size_t length) {
      const std::string_view text = std::string_view(keys).substr(offset, length);
      if (isWrittenUnchanged(text)) {
        result += '"';
        result += text;
        result += '"';
      } else {
        result += nlohmann::json(std::string(text)).dump();
      }
      result += ':';
    };

    result += '{';
    bool firstItem = true;
    for (const std::size_t index : lastOfEachKey(items.size(), [&](std::size_t i) {
           return std::string_view(keys).substr(items[i].nameOffset, items[i].nameLength);
         })) {
      const Item& item = items[index];
      if (!firstItem) result += ',';
      firstItem = false;
      writeKey(item.nameOffset, item.nameLength);
      if (item.count == 0) {
        result += "null";
        continue;
      }
      result += '{';
      bool firstReading = true;
      for (const std::size_t offset : lastOfEachKey(item.count, [&](std::size_t i) {
             const Stored& reading = stored[item.first + i];
             return std::string_view(keys).substr(reading.keyOffset, reading.keyLength);
           })) {
        const Stored& reading = stored[item.first + offset];
        if (!firstReading) result += ',';
        firstReading = false;
        writeKey(reading.keyOffset, reading.keyLength);
        if (reading.text != nullptr) {
          result += '"';
          result += reading.text;
          result += '"';
        } else {
          appendNumber(result, reading.number);
        }
      }
      result += '}';
    }
    result += '}';
    return result;
  }

 private:
  // What a reading's number takes in the text, with its comma and colon.
  static constexpr std::size_t kNumberBytes = 28;

  struct Stored {
    std::size_t keyOffset;
    std::size_t keyLength;
    double number;
    const char* text;  // "Yes" or "No", or null for a number
  };
  struct Item {
    std::size_t nameOffset;
    std::size_t nameLength;
    std::size_t first;  // its readings are stored[first, first + count)
    std::size_t count;
  };

  // Printable ASCII but the quotation mark and the backslash: neither
  // escaped nor checked as UTF-8 by the serializer.
  static bool isWrittenUnchanged(std::string_view text) {
    for (const char c : text) {
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    }
    return true;
  }

  // What dump() writes for a float64: null where it is not finite, else its
  // shortest round-trip form, from the writer dump() itself calls. That
  // writer is in nlohmann's detail namespace, the one use of it here: no
  // public call formats a number without a string of its own, and one per
  // reading (json(value).dump()) cost 7-8% of a status() on the largest
  // fixture tree. The snapshot tests pin its output, so a release of
  // nlohmann that changed it would fail them.
  static void appendNumber(std::string& result, double number) {
    if (!std::isfinite(number)) {
      result += "null";
      return;
    }
    std::array<char, 64> digits;
    const char* end =
        nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
    result.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }

  std::size_t append(std::string_view text) {
    const std::size_t offset = keys.size();
    appendKeyText(text);
    return offset;
  }

  void appendKeyText(std::string_view text) {
    if (nonUtf8.policy == NonUtf8Keys::Policy::replace && !isAscii(text)) {
      keys += decodeKey(text, nonUtf8);
    } else {
      keys.append(text);
    }
  }

  static bool isAscii(std::string_view text) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  }

  void store(std::string_view prefix, std::string_view label, double number, const char* text) {
    const std::size_t offset = append(prefix);
    appendKeyText(label);
    stored.push_back({offset, keys.size() - offset, number, text});
    ++items.back().count;
  }

  // The indices 0 to count - 1 sorted by their keys, each key once: the
  // index stored last under it.
  template <typename KeyOf>
  static std::vector<std::size_t> lastOfEachKey(std::size_t count, KeyOf keyOf) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const int compared = keyOf(a).compare(keyOf(b));
      return compared != 0 ? compared < 0 : a < b;
    });
    std::vector<std::size_t> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && keyOf(order[i]) == keyOf(order[i + 1])) continue;
      kept.push_back(order[i]);
    }
    return kept;
  }

  const NonUtf8Keys nonUtf8;
  std::string keys;  // every name and key, one after the other
  std::vector<Stored> stored;
  std::vector<Item> items;
};

// Stores one valid reading of the given category; returns false when the
// rest of the sensor slot is to be skipped.
bool storeReading(SnapshotDocument& document, int32_t category, const SensorReading& reading) {
  const std::string_view label = fieldText(reading.label);
  if (isPrefixedFan(category, label)) {
    document.storeNumber(kFanKeyPrefix, label, reading.value);
    return false;
  }
  if (category == kOther) {
    if (std::memcmp(reading.unit, kOnOffUnit, sizeof kOnOffUnit) == 0) {
      // NaN compares unequal to zero and so reads as on.
      document.storeText(label, reading.value == 0.0 ? "No" : "Yes");
      return true;
    }
    if (label.substr(0, kDroppedOtherPrefix.size()) == kDroppedOtherPrefix) return true;
  }
  document.storeNumber({}, label, reading.value);
  return true;
}

// Queries one category of a sensor slot; false when the rest of the slot is
// to be skipped.
inline bool readCategory(GetReadingFn getReading, int32_t category, int32_t item, int32_t sensor,
                         SensorReading& reading, SnapshotDocument& snapshot) {
  if (getReading(category, item, sensor, &reading) == 0 || reading.present == 0) return true;
  return storeReading(snapshot, category, reading);
}

constexpr auto kCategoryOffsets =
    std::make_integer_sequence<int32_t, kLastCategory - kFirstCategory + 1>();

// The categories of a slot in ascending order, written out as one call after
// the other rather than looped over. A walk makes tens of thousands of
// library calls, most of them for empty slots, and a loop over the
// categories made a status() measurably slower (bench/README.md): with the
// store inlined into the loop, the entry, item, slot and record went back to
// the stack and were reloaded for every call; unrolling the loop by pragma
// won back less than half of it. The fold stops at the first category that
// ends the slot.
template <int32_t... Offsets>
void readSlot(std::integer_sequence<int32_t, Offsets...>, GetReadingFn getReading, int32_t item,
              int32_t sensor, SensorReading& reading, SnapshotDocument& snapshot) {
  (readCategory(getReading, kFirstCategory + Offsets, item, sensor, reading, snapshot) && ...);
}

}  // namespace

std::string takeSnapshot(const SensorApi& api, const NonUtf8Keys& nonUtf8) {
  // Loaded once, so one walk calls one consistent set of entries even while
  // another init rebinds the table; bound entries stay valid for the life of
  // the process.
  const auto getHardwareCount = boundEntry(api.getHardwareCount, "getHardwareCount");
  const auto updateHardware = boundEntry(api.updateHardware, "updateHardware");
  const auto getHardwareName = boundEntry(api.getHardwareName, "getHardwareName");
  const auto getReading = boundEntry(api.getReading, "getReading");

  SnapshotDocument snapshot(nonUtf8);
  SensorReading reading;
  const int32_t count = getHardwareCount();
  for (int32_t item = 0; item < count; ++item) {
    updateHardware(item);

    // Cleared so that an item whose name the library leaves unwritten is
    // keyed by the empty text, not by the previous item's name.
    char hardwareName[kHardwareNameCapacity] = {};
    getHardwareName(item, hardwareName, kHardwareNameCapacity);
    snapshot.beginItem(fieldText(hardwareName));

    for (int32_t sensor = 0; sensor < kSensorSlotsPerItem; ++sensor) {
      // Once per slot: the categories of one slot see the record as the
      // previous call left it.
      clearRecord(reading);
      readSlot(kCategoryOffsets, getReading, item, sensor, reading, snapshot);
    }
  }
  return snapshot.text();
}

}  // namespace rigwatch
