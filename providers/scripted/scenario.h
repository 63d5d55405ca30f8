// A parsed scenario: what the scripted provider answers, read from the JSON
// file that RIGWATCH_SCRIPTED_SCENARIO names. Immutable once parsed, so one
// scenario can be shared by every thread that calls in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry.h"

namespace rigwatch::scripted {

// Texts are raw bytes (a hex text may hold anything, NUL included). An absent
// optional means the provider leaves the destination as it found it.
using Bytes = std::string;

struct ScriptedReading {
  int32_t result = 1;
  int32_t present = 1;
  std::optional<double> value = 0.0;
  std::optional<Bytes> unit = Bytes();
  std::optional<Bytes> label = Bytes();
};

struct ScriptedHardware {
  std::optional<Bytes> name = Bytes();
  // Keyed by (category, sensor index).
  std::map<std::pair<int32_t, int32_t>, ScriptedReading> readings;
};

// A delay that never ends: the call blocks for the rest of the process.
constexpr int32_t kDelayForever = -1;

// How a call of one entry is held up: for a time, or until a file exists.
struct Delay {
  int32_t ms = 0;  // or kDelayForever
  // A path; empty for none.
  std::string untilFile;
};

struct Scenario {
  // Call n of initialize in the process gets element n; the last repeats.
  std::vector<int32_t> initializeResults{0};
  std::array<Delay, kEntryCount> delays{};
  std::array<bool, kEntryCount> logged{true, true, true, true, true, true, true};
  std::vector<ScriptedHardware> hardware;
  std::optional<int32_t> hardwareCount;
  std::optional<Bytes> details;
  std::optional<int32_t> detailsSize;

  int32_t initializeResult(uint64_t callNumber) const;
  int32_t reportedHardwareCount() const;
  int32_t reportedDetailsSize() const;
  const ScriptedHardware* item(int32_t hardwareIndex) const;
  const ScriptedReading* reading(int32_t category, int32_t hardwareIndex,
                                 int32_t sensorIndex) const;
};

// Thrown for a scenario text that is not valid JSON or not a valid scenario;
// the message names the offending field.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A relative untilFile path is taken from directory, the scenario file's.
std::shared_ptr<const Scenario> parseScenario(const std::string& text,
                                              const std::string& directory = "");

}  // namespace rigwatch::scripted
