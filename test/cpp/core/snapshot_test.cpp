/*
 * Checks takeSnapshot, which walks a library's items, sensor indices and categories and gives the
 * readings as JSON text, against fake entries that answer from a script. snapshotOf points the
 * thread-local script at a Fixture, empties the logs, installs the fakes and runs the walk, while
 * the fakes record each call. The expected texts are written by hand or come from
 * referenceSnapshot, a second form of the walk built on nlohmann::json that calls the same fakes.
 * Tests that inspect the logs must do so before the next snapshotOf clears them.
 */
#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace rigwatch {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What getReading(category, item, sensor) returns and writes into the record.
struct Reading {
  int32_t category;
  int32_t item;
  int32_t sensor;
  std::string label;
  double value;
  std::string unit = "";
  // The fake's return value; 0 tells the walk that there is no reading, whatever the record holds.
  int32_t returned = 1;
  // Goes into the record's own field. A reading counts only when this and the return value are
  // both nonzero.
  int32_t present = 1;
};

// A scripted library. A name of nullopt is never written by getHardwareName;
// texts longer than their field fill it with no NUL.
struct Fixture {
  std::vector<std::optional<std::string>> names;
  std::vector<Reading> readings;
  // May disagree with the names, as in the case of a negative count. A count above names.size()
  // would make fakeName throw from at().
  std::optional<int32_t> count = std::nullopt;  // names.size() unless given
};

using ReadingKey = std::tuple<int32_t, int32_t, int32_t>;  // category, item, sensor

// Only a pointer is kept, so the Fixture must live as long as the fakes are being called.
thread_local const Fixture* script = nullptr;
thread_local std::vector<std::string> calls;
thread_local std::map<ReadingKey, SensorReading> received;  // the record as each call got it

// A text of exactly the field's size gets no NUL either. After a shorter one a single NUL is
// written and the bytes behind it stay, so the tail of an earlier label can remain in the record.
void writeText(char* field, std::size_t capacity, const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), capacity));
  if (text.size() < capacity) field[text.size()] = '\0';
}

int32_t fakeCount() {
  calls.push_back("count");
  return script->count.value_or(static_cast<int32_t>(script->names.size()));
}

int32_t fakeUpdate(int32_t item) {
  calls.push_back("update(" + std::to_string(item) + ")");
  return 0;
}

int32_t fakeName(int32_t item, char* name, int32_t capacity) {
  calls.push_back("name(" + std::to_string(item) + "," + std::to_string(capacity) + ")");
  const auto& text = script->names.at(item);
  // For a nullopt name the buffer is left as the caller prepared it, which shows whether it was
  // cleared beforehand.
  if (text) writeText(name, static_cast<std::size_t>(capacity), *text);
  return 0;
}

int32_t fakeReading(int32_t category, int32_t item, int32_t sensor, SensorReading* record) {
  calls.push_back("reading(" + std::to_string(category) + "," + std::to_string(item) + "," +
                  std::to_string(sensor) + ")");
  // Copied before any field is written, so it holds what the caller passed in, including what an
  // earlier category left there.
  received[{category, item, sensor}] = *record;
  // The first match in the list wins. Without a match the fake returns 0 and leaves the record
  // untouched.
  for (const Reading& reading : script->readings) {
    if (reading.category != category || reading.item != item || reading.sensor != sensor) continue;
    record->present = reading.present;
    record->value = reading.value;
    writeText(record->unit, sizeof record->unit, reading.unit);
    writeText(record->label, sizeof record->label, reading.label);
    return reading.returned;
  }
  return 0;
}

void installFakes(SensorApi& api) {
  api.getHardwareCount.store(&fakeCount);
  api.updateHardware.store(&fakeUpdate);
  api.getHardwareName.store(&fakeName);
  api.getReading.store(&fakeReading);
}

// A temporary Fixture may be passed, since it lives until the call returns. script still points at
// it afterwards, so it must be set again before a fake is next used.
std::string snapshotOf(const Fixture& fixture, const NonUtf8Keys& nonUtf8 = {}) {
  script = &fixture;
  calls.clear();
  received.clear();
  SensorApi api;
  installFakes(api);
  return takeSnapshot(api, nonUtf8);
}

constexpr NonUtf8Keys kReplace{NonUtf8Keys::Policy::replace, nullptr};
constexpr NonUtf8Keys kAsWindows1252{NonUtf8Keys::Policy::replace, &kWindows1252};

// One item, named N, which is why the expected texts of these cases start with that key.
Fixture item(std::vector<Reading> readings) { return Fixture{{"N"}, std::move(readings)}; }

struct SnapshotCase {
  const char* what;
  Fixture fixture;
  std::string expected;
};

// Both are longer than the fields they are written to: the expected text keeps 136 of the 140
// letters and 256 of the 300.
const std::string kLongLabel(140, 'l');
const std::string kLongName(300, 'n');

// Readings are given as category, item, sensor index, label, value, unit, return value and present
// flag. The walk takes all categories of one index before the next index, so of two equal labels
// the one at the higher index stands, and at the same index the one of the higher category. In the
// first fan case "CPU Fan 1" in category 3 ends index 0, so "Amps" and "Other" there are never
// read. Keys come out in byte order, not in the order of the walk.
const SnapshotCase kSnapshotCases[] = {
    {"no item", Fixture{{}, {}, 0}, "null"},
    {"negative count", Fixture{{"N"}, {{1, 0, 0, "a", 1}}, -1}, "null"},
    {"item without a stored reading", Fixture{{"X"}, {}}, R"({"X":null})"},
    {"a reading counts only when returned and present",
     Fixture{{"X"},
             {{1, 0, 0, "absent", 1, "", 1, 0},
              {1, 0, 1, "unfilled", 1, "", 0, 1},
              {1, 0, 2, "ok", 1}}},
     R"({"X":{"ok":1.0}})"},
    {"a later item of the same name replaces the earlier one whole",
     Fixture{{"A", "A"}, {{1, 0, 0, "first", 1}, {1, 1, 0, "second", 2}}},
     R"({"A":{"second":2.0}})"},
    {"a later item without readings replaces the earlier one",
     Fixture{{"A", "A"}, {{1, 0, 0, "first", 1}}}, R"({"A":null})"},
    {"one label under two categories: the later category stands",
     item({{1, 0, 0, "L", 1}, {2, 0, 0, "L", 2}}), R"({"N":{"L":2.0}})"},
    {"one label under two indices: the later index stands over an earlier higher category",
     item({{2, 0, 0, "L", 1}, {1, 0, 1, "L", 2}}), R"({"N":{"L":2.0}})"},
    {"fan words prefix the key and end the sensor index",
     item({{3, 0, 0, "CPU Fan 1", 1},
           {4, 0, 0, "Amps", 9},
           {8, 0, 0, "Other", 9},
           {3, 0, 1, "Pump", 2},
           {3, 0, 2, "Rear System", 3},
           {3, 0, 3, "Chassis 2", 4}}),
     R"({"N":{"Fan CPU Fan 1":1.0,"Fan Chassis 2":4.0,"Fan Pump":2.0,"Fan Rear System":3.0}})"},
    {"no prefix for other case, other categories or an invalid fan reading",
     item({{3, 0, 0, "cpu fan", 1},
           {4, 0, 0, "Amps", 2},
           {8, 0, 0, "Other", 3},
           {3, 0, 1, "Cpu", 4},
           {1, 0, 2, "CPU Core", 5},
           {3, 0, 3, "CPU Fan", 6, "", 1, 0},
           {8, 0, 3, "After", 7}}),
     R"({"N":{"After":7.0,"Amps":2.0,"CPU Core":5.0,"Cpu":4.0,"Other":3.0,"cpu fan":1.0}})"},
    {"on/off readings",
     item({{8, 0, 0, "a", 1.0, "Yes/No"},
           {8, 0, 1, "b", 2.5, "Yes/No"},
           {8, 0, 2, "c", 0.0, "Yes/No"},
           {8, 0, 3, "d", -0.0, "Yes/No"},
           {8, 0, 4, "e", kNaN, "Yes/No"},
           {8, 0, 5, "GPU Fan", 0.0, "Yes/No"},
           {8, 0, 6, "f", 1.0, "Yes/No "},
           {8, 0, 7, "g", 0.0, "yes/no"},
           {1, 0, 8, "h", 1.0, "Yes/No"}}),
     R"({"N":{"GPU Fan":"No","a":"Yes","b":"Yes","c":"No","d":"No","e":"Yes","f":1.0,"g":0.0,"h":1.0}})"},
    {"a later store replaces a number with a text, a text with a number, a label with a fan",
     item({{1, 0, 0, "a", 1},
           {8, 0, 0, "a", 0.0, "Yes/No"},
           {8, 0, 1, "b", 1.0, "Yes/No"},
           {2, 0, 2, "b", 2},
           {1, 0, 3, "Fan CPU", 3},
           {3, 0, 4, "CPU", 4}}),
     R"({"N":{"Fan CPU":4.0,"a":"No","b":2.0}})"},
    {"numeric category-8 labels beginning with GPU Fa are dropped",
     item({{1, 0, 0, "GPU Fan", 3},
           {8, 0, 1, "GPU Fan", 9},
           {8, 0, 2, "GPU Fan 2", 9},
           {8, 0, 3, "GPU Fault", 9},
           {8, 0, 4, "GPU Fa", 9},
           {8, 0, 5, "GPU F", 1},
           {8, 0, 6, "GPU fan", 2}}),
     R"({"N":{"GPU F":1.0,"GPU Fan":3.0,"GPU fan":2.0}})"},
    {"numbers",
     item({{1, 0, 0, "a", kNaN},
           {1, 0, 1, "b", kInf},
           {1, 0, 2, "c", -kInf},
           {1, 0, 3, "d", 45},
           {1, 0, 4, "e", -0.0},
           {1, 0, 5, "f", 1e15},
           {1, 0, 6, "g", 1e-5},
           {1, 0, 7, "h", 0.1}}),
     R"({"N":{"a":null,"b":null,"c":null,"d":45.0,"e":-0.0,"f":1e+15,"g":1e-05,"h":0.1}})"},
    {"quotation mark and tab in a label", item({{1, 0, 0, "say \"hi\"\tnow", 1}}),
     R"({"N":{"say \"hi\"\tnow":1.0}})"},
    {"backslash, DEL, a control byte and UTF-8 in a label",
     item({{1, 0, 0, "a\\b\x7F\x01\xC2\xB0" "C", 1}}),
     "{\"N\":{\"a\\\\b\x7F\\u0001\xC2\xB0" "C\":1.0}}"},
    {"keys sort by bytes",
     Fixture{{"b", "A"},
             {{1, 1, 0, "b", 1},
              {1, 1, 1, "Temp", 2},
              {1, 1, 2, "Te", 3},
              {1, 1, 3, "T", 4},
              {3, 1, 4, "CPU", 5},
              {1, 1, 5, "B", 6}}},
     R"({"A":{"B":6.0,"Fan CPU":5.0,"T":4.0,"Te":3.0,"Temp":2.0,"b":1.0},"b":null})"},
    {"texts without a NUL are cut at their field's end",
     Fixture{{kLongName}, {{1, 0, 0, kLongLabel, 1}}},
     "{\"" + std::string(256, 'n') + "\":{\"" + std::string(136, 'l') + "\":1.0}}"},
    {"an item replaced by a later one of its name is not written, a bad key and all",
     Fixture{{"A", "A"}, {{1, 0, 0, "\xB0", 1}, {1, 1, 0, "ok", 2}}}, R"({"A":{"ok":2.0}})"},
    {"a name the library does not write is the empty text",
     Fixture{{"A", std::nullopt}, {{1, 0, 0, "x", 1}, {1, 1, 0, "y", 2}}},
     R"({"":{"y":2.0},"A":{"x":1.0}})"},
};

TEST(Snapshot, ShapesTheDocument) {
  for (const SnapshotCase& test : kSnapshotCases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(snapshotOf(test.fixture), test.expected);
  }
}

TEST(Snapshot, RejectsKeysThatAreNotUtf8) {
  // The index counts bytes within the key: "CPU " takes 0 to 3, so 0xB0 is at 4. In the second
  // case 0xE2 opens a sequence of three bytes, of which only two are there.
  const std::pair<std::string, std::string> cases[] = {
      {"CPU \xB0"
       "C",
       "[json.exception.type_error.316] invalid UTF-8 byte at index 4: 0xB0"},
      {"ab\xE2\x82", "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0x82"},
  };
  for (const auto& [label, message] : cases) {
    SCOPED_TRACE(message);
    try {
      // The good reading beside the bad key does not save the snapshot: one bad key rejects the
      // whole text.
      snapshotOf(item({{1, 0, 0, "fine", 1}, {1, 0, 1, label, 2}}));
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  // The error names the first bad key in the text, not in the walk.
  try {
    // The walk meets item b and its key "x\xB0" first, but a sorts before b in the text. The index
    // tells them apart: "\xB0" fails at 0, while "x\xB0" would fail at 1.
    snapshotOf(Fixture{{"b", "a"}, {{1, 0, 0, "x\xB0", 1}, {1, 1, 0, "\xB0", 2}}});
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(),
                 "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xB0");
  }
}

TEST(Snapshot, ReplacesKeysThatAreNotUtf8WhenAsked) {
  // Keys that become one are one key, the later store standing; keys sort
  // as they are written.
  const Fixture fixture{{"B\xB0", "A"},
                        {{2, 0, 0, "T\xB0", 40},
                         {3, 0, 1, "CPU \xB0", 900},
                         {1, 0, 2, "x\xB1", 1},
                         {1, 0, 3, "x\xB2", 2},
                         {1, 0, 4, "\xC2\xB0", 3},
                         {1, 1, 0, "ok", 4}}};
  // "x\xB1" and "x\xB2" both become x and a replacement character, so the value at index 3
  // overwrites the one at index 2 and only 2.0 remains.
  EXPECT_EQ(snapshotOf(fixture, kReplace),
            "{\"A\":{\"ok\":4.0},\"B\xEF\xBF\xBD\":{\"Fan CPU \xEF\xBF\xBD\":900.0,"
            "\"T\xEF\xBF\xBD\":40.0,\"x\xEF\xBF\xBD\":2.0,\"\xC2\xB0\":3.0}}");
  // The code page gives the same two bytes different characters, so both keys stay, with 1.0 and
  // 2.0.
  EXPECT_EQ(snapshotOf(fixture, kAsWindows1252),
            "{\"A\":{\"ok\":4.0},\"B\xC2\xB0\":{\"Fan CPU \xC2\xB0\":900.0,"
            "\"T\xC2\xB0\":40.0,\"x\xC2\xB1\":1.0,\"x\xC2\xB2\":2.0,\"\xC2\xB0\":3.0}}");
}

// The walk as a tree of nlohmann::json objects and its dump(): the text the
// snapshot must give, or the error it must throw.
std::string referenceSnapshot(const Fixture& fixture, const NonUtf8Keys& nonUtf8) {
  script = &fixture;
  // A json value starts as null and becomes an object at the first store. With no items the dump
  // is therefore "null", and an item without readings gets null in the same way.
  nlohmann::json snapshot;
  SensorReading reading;
  const int32_t count = fakeCount();
  for (int32_t item = 0; item < count; ++item) {
    nlohmann::json itemReadings;
    char hardwareName[kHardwareNameCapacity] = {};
    fakeName(item, hardwareName, kHardwareNameCapacity);
    for (int32_t sensor = 0; sensor < kSensorSlotsPerItem; ++sensor) {
      // Cleared once per sensor index and not per category, so a category that writes nothing sees
      // what the one before it left.
      std::memset(&reading, 0, sizeof reading);
      for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
        if (fakeReading(category, item, sensor, &reading) == 0 || reading.present == 0) continue;
        // strnlen stops at the field's end, because a full field carries no NUL. The label is
        // decoded before the tests below, so they see the key as it will be written.
        const std::string label = decodeKey(
            std::string_view(reading.label, strnlen(reading.label, sizeof reading.label)), nonUtf8);
        if (category == kFanSpeed &&
            (label.find("CPU") != std::string::npos || label.find("Pump") != std::string::npos ||
             label.find("System") != std::string::npos ||
             label.find("Chassis") != std::string::npos)) {
          itemReadings["Fan " + label] = reading.value;
          // Leaves the category loop only: categories 4 to 8 of this index are not queried, and
          // the walk goes on with the next index.
          break;
        }
        // Seven bytes take in the closing NUL, so "Yes/No " with a trailing space does not match
        // and its value stays a number.
        if (category == kOther && std::memcmp(reading.unit, "Yes/No", 7) == 0) {
          // -0.0 equals 0.0 and gives "No"; NaN equals nothing and gives "Yes".
          itemReadings[label] = reading.value == 0.0 ? "No" : "Yes";
        } else if (category != kOther || label.compare(0, 6, "GPU Fa") != 0) {
          // Numeric labels of the kOther category that begin with "GPU Fa" are dropped. compare
          // takes at most six characters, so the shorter "GPU F" differs and is kept.
          itemReadings[label] = reading.value;
        }
      }
    }
    // Assigning replaces whatever an earlier item of the same name stored, even when this item has
    // no readings.
    snapshot[decodeKey(std::string_view(hardwareName, strnlen(hardwareName, sizeof hardwareName)),
                       nonUtf8)] = itemReadings;
  }
  // The object keeps its keys sorted by bytes, and dump() throws on a key that is not UTF-8, so
  // this line gives both the order and the errors to compare with.
  return snapshot.dump();
}

// Turns an exception into text, so that a round in which both walks must fail is compared like any
// other, down to the message.
template <typename Make>
std::string textOrError(Make make) {
  try {
    return make();
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(Snapshot, GivesTheTextOfAJsonTreeOfTheSameStores) {
  // Short lists of similar texts make equal names and labels, shared prefixes and bad bytes turn
  // up often within the few rounds.
  const std::vector<std::string> names = {"A", "B", "", "b", "\xE2\x82", "Ab"};
  const std::vector<std::string> labels = {
      "T",    "Temp", "Te",          "CPU Fan", "Pump 2",      "GPU Fan", "GPU Fault", "a\"b",
      "x\ty", "\xB0", "ok \xC2\xB0", "\x01",    "Fan CPU Fan", "z",       "\xB1",      "CPU \xB0"};
  const std::vector<std::string> units = {"", "V", "Yes/No", "Yes/No "};
  const std::vector<double> values = {0.0, -0.0, 1.0, 2.5, 45, 1e15, 1e-5, kNaN, kInf, 0.1};
  // The seed is fixed and std::mt19937 is fully specified, so each run tests the same fixtures and
  // a failing round can be repeated by its number.
  std::mt19937 random(12345);
  const auto pick = [&](const auto& options) { return options[random() % options.size()]; };
  for (int round = 0; round < 150; ++round) {
    Fixture fixture;
    const int items = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < items; ++i) fixture.names.push_back(pick(names));
    const int readings = static_cast<int>(random() % 12);
    for (int r = 0; r < readings; ++r) {
      // Draws a category from 1 to 8, an existing item and an index from 0 to 3, so that readings
      // often collide. Return value and present flag are each 0 about one time in eight. Parts in
      // braces are evaluated from left to right, which keeps the order of the draws fixed.
      fixture.readings.push_back(
          {1 + static_cast<int32_t>(random() % 8), static_cast<int32_t>(random() % items),
           static_cast<int32_t>(random() % 4), pick(labels), pick(values), pick(units),
           random() % 8 == 0 ? 0 : 1, random() % 8 == 0 ? 0 : 1});
    }
    for (const NonUtf8Keys& nonUtf8 : {NonUtf8Keys{}, kReplace, kAsWindows1252}) {
      const std::string expected = textOrError([&] { return referenceSnapshot(fixture, nonUtf8); });
      EXPECT_EQ(textOrError([&] { return snapshotOf(fixture, nonUtf8); }), expected) << round;
    }
  }
}

TEST(Snapshot, ReadsNoItemWhenTheCountIsNotPositive) {
  for (int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
    snapshotOf(Fixture{{"N"}, {}, count});
    // The script does hold a name, so a walk that went past the count would show up as an update
    // or name call.
    EXPECT_EQ(calls, std::vector<std::string>{"count"}) << count;
  }
}

TEST(Snapshot, QueriesEverySlotInOrderAndSkipsTheRestAfterAPrefixedFan) {
  snapshotOf(Fixture{{"A", "B"},
                     {{3, 0, 5, "CPU Fan", 1},
                      {3, 0, 6, "cpu fan", 1},
                      {3, 0, 7, "CPU Fan", 1, "", 1, 0},
                      {3, 1, 5, "Fan", 1}}});
  std::vector<std::string> expected{"count"};
  for (int item = 0; item < 2; ++item) {
    expected.push_back("update(" + std::to_string(item) + ")");
    expected.push_back("name(" + std::to_string(item) + ",256)");
    for (int sensor = 0; sensor < 512; ++sensor) {
      // Only the valid "CPU Fan" at item 0, index 5 ends its index early. Index 6 has the wrong
      // case, index 7 is not present, and plain "Fan" on item 1 contains none of the words. That
      // makes 1 + 2 * (2 + 512 * 8) - 5 = 8192 calls.
      const int last = item == 0 && sensor == 5 ? 3 : 8;
      for (int category = 1; category <= last; ++category) {
        expected.push_back("reading(" + std::to_string(category) + "," + std::to_string(item) +
                           "," + std::to_string(sensor) + ")");
      }
    }
  }
  EXPECT_EQ(calls, expected);
}

TEST(Snapshot, ClearsTheRecordOncePerSensorIndex) {
  // Only category 1 has a reading. The fake leaves the record alone for the other categories, so
  // what they receive is what the walk kept.
  snapshotOf(item({{1, 0, 0, "kept", 7, "V"}}));
  const SensorReading zero{};
  // The first category of an index must get an all-zero record, at index 1 too, although index 0
  // had filled it.
  for (ReadingKey key : {ReadingKey{1, 0, 0}, ReadingKey{1, 0, 1}}) {
    EXPECT_EQ(std::memcmp(&received.at(key), &zero, sizeof zero), 0) << std::get<2>(key);
  }
  for (int32_t category = 2; category <= 8; ++category) {
    const SensorReading& record = received.at({category, 0, 0});
    EXPECT_EQ(record.present, 1) << category;
    EXPECT_EQ(record.value, 7) << category;
    EXPECT_STREQ(record.label, "kept") << category;
  }
}

TEST(Snapshot, AMissingEntryRejectsBeforeAnyCall) {
  const Fixture fixture{{"N"}, {}};
  // Set although no call is expected: a fake that is called after all then finds a fixture instead
  // of a null pointer.
  script = &fixture;
  using Clear = void (*)(SensorApi&);
  // Each one removes a single entry and leaves the other three in place, so a check that forgot
  // one of the four would be noticed.
  const Clear clears[] = {
      [](SensorApi& api) { api.getHardwareCount.store(nullptr); },
      [](SensorApi& api) { api.updateHardware.store(nullptr); },
      [](SensorApi& api) { api.getHardwareName.store(nullptr); },
      [](SensorApi& api) { api.getReading.store(nullptr); },
  };
  for (Clear clear : clears) {
    calls.clear();
    SensorApi api;
    installFakes(api);
    clear(api);
    EXPECT_THROW(takeSnapshot(api), std::runtime_error);
    // An empty log shows that the entries are checked before the walk starts, not when each is
    // first needed.
    EXPECT_TRUE(calls.empty());
  }
}

}  // namespace
}  // namespace rigwatch
