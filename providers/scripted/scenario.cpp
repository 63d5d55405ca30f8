#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "rigwatch/sensor_library.h"

namespace rigwatch::scripted {

int32_t Scenario::initializeResult(uint64_t callNumber) const {
  const uint64_t last = initializeResults.size();
  return initializeResults[std::clamp<uint64_t>(callNumber, 1, last) - 1];
}

int32_t Scenario::reportedHardwareCount() const {
  return hardwareCount ? *hardwareCount : static_cast<int32_t>(hardware.size());
}

int32_t Scenario::reportedDetailsSize() const {
  if (detailsSize) return *detailsSize;
  return details ? static_cast<int32_t>(details->size() + 1) : 0;
}

const ScriptedHardware* Scenario::item(int32_t hardwareIndex) const {
  if (hardwareIndex < 0 || static_cast<std::size_t>(hardwareIndex) >= hardware.size()) {
    return nullptr;
  }
  return &hardware[static_cast<std::size_t>(hardwareIndex)];
}

const ScriptedReading* Scenario::reading(int32_t category, int32_t hardwareIndex,
                                         int32_t sensorIndex) const {
  const ScriptedHardware* hardwareItem = item(hardwareIndex);
  if (hardwareItem == nullptr) return nullptr;
  auto found = hardwareItem->readings.find({category, sensorIndex});
  return found == hardwareItem->readings.end() ? nullptr : &found->second;
}

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw ScenarioError(path + ": " + problem);
}

// Unknown keys are refused: a misspelt key silently ignored would leave a
// test checking nothing.
void checkKeys(const json& object, const std::string& path,
               std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) fail(path, "must be an object");
  for (const auto& member : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), member.key()) == allowed.end()) {
      fail(path, "unknown key \"" + member.key() + "\"");
    }
  }
}

int32_t toInt32(const json& value, const std::string& path,
                int64_t min = std::numeric_limits<int32_t>::min(),
                int64_t max = std::numeric_limits<int32_t>::max()) {
  if (!value.is_number_integer()) fail(path, "must be an integer");
  // Unsigned JSON integers above INT64_MAX read back as negative int64, so
  // compare them separately.
  if (value.is_number_unsigned() &&
      value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    fail(path, "out of range");
  }
  const int64_t number = value.get<int64_t>();
  if (number < min || number > max) {
    fail(path, "must be from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return static_cast<int32_t>(number);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A text is a JSON string (its UTF-8 bytes) or {"hex": "..."} for bytes that
// JSON cannot carry, such as invalid UTF-8.
Bytes toBytes(const json& value, const std::string& path) {
  if (value.is_string()) return value.get<std::string>();
  checkKeys(value, path, {"hex"});
  if (!value.contains("hex") || !value["hex"].is_string()) {
    fail(path, "must be a string or {\"hex\": \"...\"}");
  }
  const std::string hex = value["hex"].get<std::string>();
  if (hex.size() % 2 != 0) fail(path + ".hex", "must hold an even number of hex digits");
  Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) fail(path + ".hex", "must hold only hex digits");
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::optional<Bytes> toOptionalBytes(const json& value, const std::string& path) {
  if (value.is_null()) return std::nullopt;
  return toBytes(value, path);
}

// JSON has no NaN, infinities or negative zero, so those come as strings.
std::optional<double> toValue(const json& value, const std::string& path) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    if (text == "-0") return -0.0;
  }
  fail(path, "must be a number, null, \"NaN\", \"Infinity\", \"-Infinity\" or \"-0\"");
}

Delay toDelay(const json& value, const std::string& path, const std::string& directory) {
  Delay delay;
  if (value.is_object()) {
    checkKeys(value, path, {"untilFile"});
    const json& file = value.contains("untilFile") ? value["untilFile"] : json();
    if (!file.is_string() || file.get<std::string>().empty()) {
      fail(path + ".untilFile", "must be a file name");
    }
    delay.untilFile = (std::filesystem::path(directory) / file.get<std::string>()).string();
  } else if (value == "forever") {
    delay.ms = kDelayForever;
  } else if (value.is_number_integer()) {
    delay.ms = toInt32(value, path, 0, 60000);
  } else {
    fail(path, "must be milliseconds from 0 to 60000, \"forever\" or {\"untilFile\": name}");
  }
  return delay;
}

Entry toEntry(const std::string& name, const std::string& path) {
  const std::optional<Entry> entry = entryNamed(name);
  if (!entry) fail(path, "unknown entry \"" + name + "\"");
  return *entry;
}

ScriptedReading parseReading(const json& object, const std::string& path,
                             std::pair<int32_t, int32_t>& key) {
  checkKeys(object, path, {"category", "sensor", "result", "present", "value", "unit", "label"});
  if (!object.contains("category")) fail(path, "needs \"category\"");
  if (!object.contains("sensor")) fail(path, "needs \"sensor\"");
  key.first = toInt32(object["category"], path + ".category", kFirstCategory, kLastCategory);
  key.second = toInt32(object["sensor"], path + ".sensor", 0, kSensorSlotsPerItem - 1);
  ScriptedReading reading;
  if (object.contains("result")) reading.result = toInt32(object["result"], path + ".result");
  if (object.contains("present")) reading.present = toInt32(object["present"], path + ".present");
  if (object.contains("value")) reading.value = toValue(object["value"], path + ".value");
  if (object.contains("unit")) reading.unit = toOptionalBytes(object["unit"], path + ".unit");
  if (object.contains("label")) reading.label = toOptionalBytes(object["label"], path + ".label");
  return reading;
}

ScriptedHardware parseHardware(const json& object, const std::string& path) {
  checkKeys(object, path, {"name", "readings"});
  ScriptedHardware hardware;
  if (object.contains("name")) hardware.name = toOptionalBytes(object["name"], path + ".name");
  if (object.contains("readings")) {
    const json& readings = object["readings"];
    if (!readings.is_array()) fail(path + ".readings", "must be an array");
    for (std::size_t i = 0; i < readings.size(); ++i) {
      const std::string readingPath = path + ".readings[" + std::to_string(i) + "]";
      std::pair<int32_t, int32_t> key;
      ScriptedReading reading = parseReading(readings[i], readingPath, key);
      if (!hardware.readings.emplace(key, std::move(reading)).second) {
        fail(readingPath, "repeats category " + std::to_string(key.first) + " sensor " +
                              std::to_string(key.second));
      }
    }
  }
  return hardware;
}

}  // namespace

std::shared_ptr<const Scenario> parseScenario(const std::string& text,
                                              const std::string& directory) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& error) {
    throw ScenarioError(std::string("not JSON: ") + error.what());
  }
  checkKeys(
      root, "scenario",
      {"initialize", "delayMs", "logOmit", "hardware", "hardwareCount", "details", "detailsSize"});
  auto scenario = std::make_shared<Scenario>();

  if (root.contains("initialize")) {
    const json& results = root["initialize"];
    if (results.is_array()) {
      if (results.empty()) fail("initialize", "must not be an empty list");
      scenario->initializeResults.clear();
      for (std::size_t i = 0; i < results.size(); ++i) {
        scenario->initializeResults.push_back(
            toInt32(results[i], "initialize[" + std::to_string(i) + "]"));
      }
    } else {
      scenario->initializeResults = {toInt32(results, "initialize")};
    }
  }

  if (root.contains("delayMs")) {
    const json& delays = root["delayMs"];
    if (!delays.is_object()) fail("delayMs", "must be an object");
    for (const auto& member : delays.items()) {
      const std::string path = "delayMs." + member.key();
      const Entry entry = toEntry(member.key(), path);
      scenario->delays[static_cast<std::size_t>(entry)] = toDelay(member.value(), path, directory);
    }
  }

  if (root.contains("logOmit")) {
    const json& omitted = root["logOmit"];
    if (!omitted.is_array()) fail("logOmit", "must be an array of entry names");
    for (std::size_t i = 0; i < omitted.size(); ++i) {
      const std::string path = "logOmit[" + std::to_string(i) + "]";
      if (!omitted[i].is_string()) fail(path, "must be an entry name");
      scenario->logged[static_cast<std::size_t>(toEntry(omitted[i].get<std::string>(), path))] =
          false;
    }
  }

  if (root.contains("hardware")) {
    const json& hardware = root["hardware"];
    if (!hardware.is_array()) fail("hardware", "must be an array");
    for (std::size_t i = 0; i < hardware.size(); ++i) {
      scenario->hardware.push_back(
          parseHardware(hardware[i], "hardware[" + std::to_string(i) + "]"));
    }
  }
  if (root.contains("hardwareCount")) {
    scenario->hardwareCount = toInt32(root["hardwareCount"], "hardwareCount");
  }

  if (root.contains("details")) scenario->details = toOptionalBytes(root["details"], "details");
  if (root.contains("detailsSize")) {
    scenario->detailsSize = toInt32(root["detailsSize"], "detailsSize");
  }
  if (scenario->details && !scenario->detailsSize &&
      scenario->details->size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    fail("details", "too long for an int32 size");
  }
  return scenario;
}

}  // namespace rigwatch::scripted
