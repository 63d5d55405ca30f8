#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "provider_fixture.h"
#include "core/library_loader.h"

namespace rigwatch::testing {
namespace {

using nlohmann::json;

constexpr unsigned char kPattern = 0xA5;

SensorReading patterned() {
  SensorReading reading;
  std::memset(&reading, kPattern, sizeof reading);
  return reading;
}

bool untouched(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != kPattern) return false;
  }
  return true;
}

std::string nameOf(ScriptedProvider& provider, int32_t index) {
  std::array<char, kHardwareNameCapacity> name{};
  provider.api.getHardwareName.load()(index, name.data(), kHardwareNameCapacity);
  return std::string(name.data());
}

class ScriptedProviderTest : public ::testing::Test {
 protected:
  ScriptedProvider provider{SCRIPTED_PROVIDER_PATH};
  SensorApi& api = provider.api;

  void SetUp() override { ASSERT_TRUE(provider.bound()); }

  int32_t initializeWith(const json& scenario) {
    provider.writeScenario(scenario);
    return api.initialize.load()(0x80040);
  }
};

TEST_F(ScriptedProviderTest, ReadingsComeFromTheScenario) {
  ASSERT_EQ(initializeWith({{"hardware",
                             {{{"name", "Board"},
                               {"readings",
                                {{{"category", 2},
                                  {"sensor", 0},
                                  {"value", 45.5},
                                  {"unit", "°C"},
                                  {"label", "CPU Package"}},
                                 {{"category", 3}, {"sensor", 1}, {"value", 1200}, {"result", 7}},
                                 {{"category", 8},
                                  {"sensor", 2},
                                  {"result", 0},
                                  {"present", 0},
                                  {"value", 1},
                                  {"unit", "Yes/No"},
                                  {"label", "Fault"}},
                                 {{"category", 1}, {"sensor", 508}, {"value", "NaN"}},
                                 {{"category", 1}, {"sensor", 509}, {"value", "Infinity"}},
                                 {{"category", 1}, {"sensor", 510}, {"value", "-Infinity"}},
                                 {{"category", 1}, {"sensor", 511}, {"value", "-0"}},
                                 {{"category", 7},
                                  {"sensor", 3},
                                  {"value", nullptr},
                                  {"unit", nullptr},
                                  {"label", nullptr}}}}},
                              {{"name", "Disk"}}}}}),
            0);
  EXPECT_EQ(api.getHardwareCount.load()(), 2);
  EXPECT_EQ(nameOf(provider, 0), "Board");
  EXPECT_EQ(nameOf(provider, 1), "Disk");

  auto getReading = api.getReading.load();
  SensorReading reading = patterned();
  EXPECT_EQ(getReading(2, 0, 0, &reading), 1);
  EXPECT_EQ(reading.present, 1);
  EXPECT_EQ(reading.value, 45.5);
  EXPECT_STREQ(reading.unit, "°C");
  EXPECT_STREQ(reading.label, "CPU Package");
  EXPECT_TRUE(untouched(reading.padding, sizeof reading.padding));

  EXPECT_EQ(getReading(3, 0, 1, &reading), 7);
  EXPECT_EQ(reading.value, 1200.0);
  EXPECT_STREQ(reading.label, "") << "an absent label is written empty";

  // A failing call still fills the record, so the caller's own checks decide.
  EXPECT_EQ(getReading(8, 0, 2, &reading), 0);
  EXPECT_EQ(reading.present, 0);
  EXPECT_STREQ(reading.unit, "Yes/No");

  getReading(1, 0, 508, &reading);
  EXPECT_TRUE(std::isnan(reading.value));
  getReading(1, 0, 509, &reading);
  EXPECT_EQ(reading.value, INFINITY);
  getReading(1, 0, 510, &reading);
  EXPECT_EQ(reading.value, -INFINITY);
  getReading(1, 0, 511, &reading);
  EXPECT_EQ(reading.value, 0.0);
  EXPECT_TRUE(std::signbit(reading.value));

  reading = patterned();
  EXPECT_EQ(getReading(7, 0, 3, &reading), 1);
  EXPECT_EQ(reading.present, 1);
  EXPECT_TRUE(untouched(&reading.value, sizeof reading - offsetof(SensorReading, value)))
      << "null value, unit and label leave the record's fields as they were";

  // Nothing listed there: 0 and the record as it was.
  for (auto [category, item, sensor] : {std::array<int32_t, 3>{2, 0, 5},
                                        {1, 0, 0},
                                        {2, 1, 0},
                                        {2, 2, 0},
                                        {2, -1, 0},
                                        {0, 0, 0},
                                        {9, 0, 0}}) {
    reading = patterned();
    EXPECT_EQ(getReading(category, item, sensor, &reading), 0) << category << item << sensor;
    EXPECT_TRUE(untouched(&reading, sizeof reading)) << category << item << sensor;
  }
  EXPECT_EQ(getReading(2, 0, 0, nullptr), 0);
}

TEST_F(ScriptedProviderTest, HardwareCountOverrideStandsApartFromTheList) {
  ASSERT_EQ(initializeWith({{"hardwareCount", -3}, {"hardware", {{{"name", "Board"}}}}}), 0);
  EXPECT_EQ(api.getHardwareCount.load()(), -3);
  EXPECT_EQ(nameOf(provider, 0), "Board");
  ASSERT_EQ(initializeWith({{"hardwareCount", 3}}), 0);
  EXPECT_EQ(api.getHardwareCount.load()(), 3);
  EXPECT_EQ(nameOf(provider, 2), "") << "an item beyond the list has no name";
}

TEST_F(ScriptedProviderTest, EachInitializeCallGetsItsOwnResultAndTheLastRepeats) {
  provider.writeScenario({{"initialize", {0, 7, -1}}});
  auto initialize = api.initialize.load();
  EXPECT_EQ(initialize(1), 0);
  EXPECT_EQ(initialize(2), 7);
  EXPECT_EQ(initialize(3), -1);
  EXPECT_EQ(initialize(4), -1);
  provider.writeScenario({{"initialize", 5}});
  EXPECT_EQ(initialize(5), 5);

  const auto lines = provider.log("initialize");
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["mode"], i + 1);
    EXPECT_EQ(lines[i]["call"], i + 1);
  }
  EXPECT_EQ(lines[1]["result"], 7);
}

TEST_F(ScriptedProviderTest, WithoutAScenarioVariableInitializeSucceedsWithNoHardware) {
  provider.useScenario("");
  EXPECT_EQ(api.initialize.load()(0), 0);
  EXPECT_EQ(api.getHardwareCount.load()(), 0);
  int32_t size = 99;
  api.getDetails.load()(nullptr, &size);
  EXPECT_EQ(size, 0);
}

TEST_F(ScriptedProviderTest, AnUnusableScenarioFailsInitializeAndSaysWhy) {
  struct Case {
    const char* what;
    const char* text;  // null: the file does not exist
    int32_t result;
    const char* errorMentions;
  };
  const Case cases[] = {
      {"missing file", nullptr, -1, "absent.json"},
      {"not JSON", "{\"hardware\": [", -2, "not JSON"},
      {"category out of range", R"({"hardware":[{"readings":[{"category":9,"sensor":0}]}]})", -2,
       "hardware[0].readings[0].category"},
      {"sensor out of range", R"({"hardware":[{"readings":[{"category":1,"sensor":512}]}]})", -2,
       "sensor"},
      {"misspelt key", R"({"delayMS":{"initialize":5}})", -2, "delayMS"},
      {"a delay text other than forever", R"({"delayMs":{"getReading":"never"}})", -2,
       "delayMs.getReading: must be milliseconds from 0 to 60000, \"forever\" or {\"untilFile\": name}"},
      {"a delay until no file", R"({"delayMs":{"shutdown":{"untilFile":""}}})", -2,
       "delayMs.shutdown.untilFile: must be a file name"},
      {"unknown entry", R"({"logOmit":["getReadings"]})", -2, "getReadings"},
      {"repeated reading",
       R"({"hardware":[{"readings":[{"category":1,"sensor":0},{"category":1,"sensor":0}]}]})", -2,
       "repeats"},
      {"odd hex", R"({"details":{"hex":"4"}})", -2, "details.hex"},
      {"bad value", R"({"hardware":[{"readings":[{"category":1,"sensor":0,"value":"nan"}]}]})", -2,
       "value"},
      {"empty result list", R"({"initialize":[]})", -2, "initialize"},
  };
  auto initialize = api.initialize.load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good scenario first, so the failure visibly withdraws it.
    ASSERT_EQ(initializeWith({{"hardware", {{{"name", "Board"}}}}}), 0);
    ASSERT_EQ(api.getHardwareCount.load()(), 1);
    if (c.text != nullptr) {
      provider.writeScenarioText(c.text, "bad.json");
      provider.useScenario("bad.json");
    } else {
      provider.useScenario("absent.json");
    }
    EXPECT_EQ(initialize(0), c.result);
    EXPECT_EQ(api.getHardwareCount.load()(), 0);
    const json line = provider.log("initialize").back();
    EXPECT_EQ(line["result"], c.result);
    ASSERT_TRUE(line.contains("error"));
    EXPECT_NE(line["error"].get<std::string>().find(c.errorMentions), std::string::npos)
        << line["error"];
    provider.useScenario("scenario.json");
  }
}

TEST_F(ScriptedProviderTest, ACallDelayedUntilAFileWaitsForItAndTheLogSaysWhenItStarts) {
  ASSERT_EQ(initializeWith({{"delayMs", {{"shutdown", {{"untilFile", "released"}}}}}}), 0);
  std::atomic<bool> returned{false};
  std::thread call([&] {
    api.shutdown.load()();
    returned = true;
  });
  for (int i = 0; i < 5000 && provider.log("waiting").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto waiting = provider.log("waiting");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["call"], "shutdown");
  EXPECT_EQ(std::filesystem::path(waiting[0]["file"].get<std::string>()).filename(), "released")
      << "a relative name is the scenario folder's file";
  EXPECT_FALSE(returned);
  EXPECT_TRUE(provider.log("shutdown").empty());

  provider.writeScenarioText("", "released");
  call.join();
  EXPECT_EQ(provider.log("shutdown").size(), 1u);
  // With the file there, the call goes through at once and says nothing.
  ASSERT_EQ(api.initialize.load()(0), 0);
  api.shutdown.load()();
  EXPECT_EQ(provider.log("waiting").size(), 1u);
  EXPECT_EQ(provider.log("shutdown").size(), 2u);
}

TEST_F(ScriptedProviderTest, DetailsFollowTheSizeProtocol) {
  struct Case {
    const char* what;
    json scenario;
    int32_t size;
    std::string written;  // the bytes the buffer call writes, at most size
  };
  const Case cases[] = {
      {"text and its NUL", {{"details", "hello"}}, 6, std::string("hello\0", 6)},
      {"size shorter than the text", {{"details", "hello"}, {"detailsSize", 3}}, 3, "hel"},
      {"size longer than the text",
       {{"details", "hi"}, {"detailsSize", 10}},
       10,
       std::string("hi\0", 3)},
      {"raw bytes",
       {{"details", {{"hex", "4100C2B0E282"}}}},
       7,
       std::string("A\0\xC2\xB0\xE2\x82\0", 7)},
      {"a size but no text", {{"details", nullptr}, {"detailsSize", 8}}, 8, ""},
      {"negative size", {{"details", "hello"}, {"detailsSize", -4}}, -4, ""},
      {"no details", json::object(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(initializeWith(c.scenario), 0);
    auto getDetails = api.getDetails.load();
    int32_t size = 12345;
    getDetails(nullptr, &size);
    EXPECT_EQ(size, c.size);

    std::array<unsigned char, 32> buffer;
    buffer.fill(kPattern);
    getDetails(reinterpret_cast<char*>(buffer.data()), &size);
    EXPECT_EQ(size, c.size) << "the buffer call leaves the size alone";
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.written.size()), c.written);
    EXPECT_TRUE(untouched(buffer.data() + c.written.size(), buffer.size() - c.written.size()));

    getDetails(nullptr, nullptr);
    getDetails(reinterpret_cast<char*>(buffer.data()), nullptr);
  }
}

TEST_F(ScriptedProviderTest, TextsStopAtTheirFieldOrCapacity) {
  const std::string fullLabel(sizeof(SensorReading::label), 'L');
  ASSERT_EQ(
      initializeWith({{"hardware",
                       {{{"name", std::string(kHardwareNameCapacity, 'N')},
                         {"readings",
                          {{{"category", 1}, {"sensor", 0}, {"label", fullLabel}},
                           {{"category", 1}, {"sensor", 1}, {"label", std::string(300, 'X')}},
                           {{"category", 1},
                            {"sensor", 2},
                            {"unit", std::string(400, 'U')},
                            {"label", nullptr}},
                           {{"category", 1}, {"sensor", 3}, {"label", {{"hex", "54B0"}}}},
                           {{"category", 1}, {"sensor", 4}, {"label", {{"hex", "4B65E282"}}}}}}},
                        {{"name", nullptr}},
                        {{"name", {{"hex", "43B0"}}}}}}}),
      0);

  // A record followed by guard bytes: the label is its last field.
  struct Guarded {
    SensorReading reading;
    unsigned char guard[64];
  };
  auto getReading = api.getReading.load();
  Guarded record;
  std::memset(&record, kPattern, sizeof record);
  getReading(1, 0, 0, &record.reading);
  EXPECT_EQ(std::string(record.reading.label, sizeof record.reading.label), fullLabel)
      << "a label as long as its field fills it with no NUL";
  getReading(1, 0, 1, &record.reading);
  EXPECT_EQ(std::string(record.reading.label, sizeof record.reading.label),
            std::string(sizeof record.reading.label, 'X'));
  EXPECT_TRUE(untouched(record.guard, sizeof record.guard));

  std::memset(&record, kPattern, sizeof record);
  getReading(1, 0, 2, &record.reading);
  EXPECT_EQ(std::string(record.reading.unit, sizeof record.reading.unit),
            std::string(sizeof record.reading.unit, 'U'));
  EXPECT_TRUE(untouched(record.reading.label, sizeof record.reading.label));

  getReading(1, 0, 3, &record.reading);
  EXPECT_STREQ(record.reading.label, "T\xB0");
  getReading(1, 0, 4, &record.reading);
  EXPECT_STREQ(record.reading.label, "Ke\xE2\x82");

  auto getHardwareName = api.getHardwareName.load();
  std::array<unsigned char, kHardwareNameCapacity + 16> name;
  struct NameCase {
    int32_t item;
    int32_t capacity;
    std::string written;
  };
  const NameCase nameCases[] = {
      {0, kHardwareNameCapacity, std::string(kHardwareNameCapacity, 'N')},
      {0, 10, std::string(10, 'N')},
      {0, 0, ""},
      {0, -1, ""},
      {1, kHardwareNameCapacity, ""},
      {2, kHardwareNameCapacity, std::string("C\xB0\0", 3)},
      {3, kHardwareNameCapacity, ""},
  };
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(::testing::Message() << "item " << c.item << " capacity " << c.capacity);
    name.fill(kPattern);
    getHardwareName(c.item, reinterpret_cast<char*>(name.data()), c.capacity);
    EXPECT_EQ(std::string(name.begin(), name.begin() + c.written.size()), c.written);
    EXPECT_TRUE(untouched(name.data() + c.written.size(), name.size() - c.written.size()));
    EXPECT_EQ(provider.log("getHardwareName").back()["written"], c.written.size());
  }
  getHardwareName(0, nullptr, kHardwareNameCapacity);
}

TEST_F(ScriptedProviderTest, ReportsNothingBeforeInitializeAndAfterShutdown) {
  provider.writeScenario(
      {{"hardware",
        {{{"name", "Board"}, {"readings", {{{"category", 1}, {"sensor", 0}, {"value", 1.5}}}}}}},
       {"details", "text"}});
  auto expectNothing = [&] {
    EXPECT_EQ(api.getHardwareCount.load()(), 0);
    SensorReading reading = patterned();
    EXPECT_EQ(api.getReading.load()(1, 0, 0, &reading), 0);
    EXPECT_TRUE(untouched(&reading, sizeof reading));
    std::array<unsigned char, 16> buffer;
    buffer.fill(kPattern);
    api.getHardwareName.load()(0, reinterpret_cast<char*>(buffer.data()), buffer.size());
    EXPECT_TRUE(untouched(buffer.data(), buffer.size()));
    int32_t size = 99;
    api.getDetails.load()(nullptr, &size);
    EXPECT_EQ(size, 0);
    size = static_cast<int32_t>(buffer.size());
    api.getDetails.load()(reinterpret_cast<char*>(buffer.data()), &size);
    EXPECT_TRUE(untouched(buffer.data(), buffer.size()));
    api.updateHardware.load()(0);
  };
  {
    SCOPED_TRACE("before initialize");
    expectNothing();
  }
  ASSERT_EQ(api.initialize.load()(0), 0);
  EXPECT_EQ(api.getHardwareCount.load()(), 1);
  api.shutdown.load()();
  {
    SCOPED_TRACE("after shutdown");
    expectNothing();
  }
  api.shutdown.load()();
  ASSERT_EQ(api.initialize.load()(0), 0);
  EXPECT_EQ(api.getHardwareCount.load()(), 1) << "initialize after shutdown restores the scenario";
}

TEST_F(ScriptedProviderTest, LogsEveryCallWithItsArgumentsAndThread) {
  api.getHardwareCount.load()();  // before initialize: logged too
  ASSERT_EQ(initializeWith({{"hardware", {{{"name", "Board"}}}}, {"details", "abc"}}), 0);
  SensorReading reading{};
  api.getReading.load()(3, 0, 17, &reading);
  int32_t size = 0;
  api.getDetails.load()(nullptr, &size);
  std::thread([&] { api.updateHardware.load()(4); }).join();
  api.shutdown.load()();

  const auto lines = provider.log();
  ASSERT_EQ(lines.size(), 6u);
  // Each line ends with the microsecond of the steady clock it was written
  // at; one thread's lines are written in order.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i]["t"].is_number_integer()) << i;
    if (i > 0 && lines[i]["thread"] == lines[i - 1]["thread"]) {
      EXPECT_GE(lines[i]["t"], lines[i - 1]["t"]) << i;
    }
  }
  EXPECT_EQ(lines[0], (json{{"entry", "getHardwareCount"},
                            {"result", 0},
                            {"thread", lines[0]["thread"]},
                            {"t", lines[0]["t"]}}));
  EXPECT_EQ(lines[1]["entry"], "initialize");
  EXPECT_EQ(lines[1]["mode"], 0x80040);
  EXPECT_EQ(lines[2], (json{{"entry", "getReading"},
                            {"category", 3},
                            {"hardware", 0},
                            {"sensor", 17},
                            {"reading", true},
                            {"result", 0},
                            {"thread", lines[0]["thread"]},
                            {"t", lines[2]["t"]}}));
  EXPECT_EQ(lines[3], (json{{"entry", "getDetails"},
                            {"buffer", false},
                            {"size", 0},
                            {"sizeOut", 4},
                            {"thread", lines[0]["thread"]},
                            {"t", lines[3]["t"]}}));
  EXPECT_EQ(lines[4]["entry"], "updateHardware");
  EXPECT_EQ(lines[4]["hardware"], 4);
  EXPECT_TRUE(lines[4]["thread"].is_string());
  EXPECT_NE(lines[4]["thread"], lines[0]["thread"]);
  EXPECT_EQ(lines[5]["entry"], "shutdown");
}

TEST_F(ScriptedProviderTest, OmittedEntriesStayOutOfTheLog) {
  ASSERT_EQ(
      initializeWith(
          {{"logOmit", {"getReading", "initialize"}},
           {"hardware", {{{"name", "Board"}, {"readings", {{{"category", 1}, {"sensor", 0}}}}}}}}),
      0);
  SensorReading reading{};
  for (int32_t sensor = 0; sensor < 8; ++sensor) api.getReading.load()(1, 0, sensor, &reading);
  api.getHardwareCount.load()();
  const auto lines = provider.log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["entry"], "getHardwareCount");
}

TEST(ScriptedProviderVariants, EachLacksExactlyItsOrdinal) {
  const std::array<uint16_t, 7> ordinals = {564, 712, 945, 397, 268, 538, 871};
  struct Variant {
    const char* path;
    uint16_t missing;  // 0: none
  };
  for (const Variant& variant :
       {Variant{SCRIPTED_PROVIDER_PATH, 0}, Variant{SCRIPTED_PROVIDER_NO871_PATH, 871},
        Variant{SCRIPTED_PROVIDER_NO945_PATH, 945}, Variant{SCRIPTED_PROVIDER_NO564_PATH, 564}}) {
    SCOPED_TRACE(variant.path);
    LibraryHandle library = loadLibrary(variant.path);
    ASSERT_NE(library, nullptr);
    for (uint16_t ordinal : ordinals) {
      EXPECT_EQ(resolveOrdinal(library, ordinal) == nullptr, ordinal == variant.missing) << ordinal;
    }
  }
}

}  // namespace
}  // namespace rigwatch::testing
