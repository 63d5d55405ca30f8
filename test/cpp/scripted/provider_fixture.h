// A fresh instance of a scripted provider variant per test: the library is
// copied into the test's own directory before it is loaded, so its state
// (the count of initialize calls above all) starts anew even when several
// tests share one process.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sensor_binding.h"

namespace rigwatch::testing {

class ScriptedProvider {
 public:
  // variantPath is the built library; scenario and log live in a new
  // directory, named by the provider's environment variables.
  explicit ScriptedProvider(const std::string& variantPath);
  ScriptedProvider(const ScriptedProvider&) = delete;
  ScriptedProvider& operator=(const ScriptedProvider&) = delete;
  ~ScriptedProvider();

  // Writes text as the scenario file the next initialize reads.
  void writeScenarioText(const std::string& text, const std::string& name = "scenario.json");
  void writeScenario(const nlohmann::json& scenario, const std::string& name = "scenario.json");
  // Points the provider at a scenario file of the directory (or, with an
  // empty name, unsets the variable).
  void useScenario(const std::string& name);

  // The call log, one JSON object per line.
  std::vector<nlohmann::json> log() const;
  // The log's lines for one entry (or "overlap").
  std::vector<nlohmann::json> log(const std::string& entry) const;

  bool bound() const { return loaded; }

  SensorApi api;

 private:
  std::filesystem::path directory;
  bool loaded = false;
};

void setEnvironment(const char* name, const std::string& value);
void unsetEnvironment(const char* name);

}  // namespace rigwatch::testing
