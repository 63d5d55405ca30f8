#include "provider_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "core/sensor_binding.h"

namespace rigwatch::testing {

void setEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void unsetEnvironment(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

ScriptedProvider::ScriptedProvider(const std::string& variantPath) {
  std::random_device random;
  directory = std::filesystem::temp_directory_path() /
              ("rigwatch-scripted-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(directory);
  const std::filesystem::path copy =
      directory / ("provider" + std::filesystem::path(variantPath).extension().string());
  std::filesystem::copy_file(variantPath, copy);
  setEnvironment("RIGWATCH_SCRIPTED_LOG", (directory / "calls.log").string());
  useScenario("scenario.json");
  loaded = bindSensorLibrary(api, copy.string().c_str());
}

ScriptedProvider::~ScriptedProvider() {
  unsetEnvironment("RIGWATCH_SCRIPTED_LOG");
  unsetEnvironment("RIGWATCH_SCRIPTED_SCENARIO");
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

void ScriptedProvider::writeScenarioText(const std::string& text, const std::string& name) {
  std::ofstream(directory / name, std::ios::binary) << text;
}

void ScriptedProvider::writeScenario(const nlohmann::json& scenario, const std::string& name) {
  writeScenarioText(scenario.dump(), name);
}

void ScriptedProvider::useScenario(const std::string& name) {
  if (name.empty()) {
    unsetEnvironment("RIGWATCH_SCRIPTED_SCENARIO");
  } else {
    setEnvironment("RIGWATCH_SCRIPTED_SCENARIO", (directory / name).string());
  }
}

std::vector<nlohmann::json> ScriptedProvider::log() const {
  std::vector<nlohmann::json> lines;
  std::ifstream file(directory / "calls.log", std::ios::binary);
  for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::vector<nlohmann::json> ScriptedProvider::log(const std::string& entry) const {
  std::vector<nlohmann::json> lines;
  for (nlohmann::json& line : log()) {
    if (line["entry"] == entry) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace rigwatch::testing
