#include "details_json.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "device_power.h"

namespace rigwatch::provider_kit {

namespace {

// As 2026-12-24T10:48:57.123Z.
std::string utcText(SystemClock::time_point time) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 32> text;
  const std::size_t length = strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::array<char, 8> fraction;
  snprintf(fraction.data(), fraction.size(), ".%03dZ", static_cast<int>(milliseconds % 1000));
  return std::string(text.data(), length) + fraction.data();
}

// The answers of a set of files, read through the slow files in one go:
// each waited for at most the budget, a slow one's latest answer while it
// is fresh.
class Answers {
 public:
  Answers(SlowFiles& slow, std::vector<std::string> paths, std::size_t capacity)
      : askedAt(SteadyClock::now()), maxAge(slow.period() * kFreshPeriods) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::vector<SlowFiles::Outcome> outcomes = slow.readWithin(paths, capacity);
    for (std::size_t index = 0; index < paths.size(); ++index) {
      byPath.emplace(std::move(paths[index]), std::move(outcomes[index]));
    }
  }

  std::optional<FileAnswer> of(const std::string& path) const {
    const auto found = byPath.find(path);
    if (found == byPath.end()) return std::nullopt;
    if (found->second.answer) return found->second.answer;
    if (found->second.apart) return found->second.apart->freshAnswer(maxAge, askedAt);
    return std::nullopt;
  }

 private:
  const SteadyClock::time_point askedAt;
  const SteadyClock::duration maxAge;
  std::map<std::string, SlowFiles::Outcome> byPath;
};

// Power states and limits are numbers and words of a few bytes.
constexpr std::size_t kAnswerCapacity = 64;

}  // namespace

std::string detailsJson(const std::string& providerName,
                        const std::vector<std::unique_ptr<Item>>& items, SlowFiles& slow,
                        const std::vector<ConfigProblem>& problems) {
  using Json = nlohmann::ordered_json;
  // The power states first: a sleeping device wakes when its limits are
  // read, so they are read only of the devices awake.
  std::vector<std::string> statePaths;
  for (const auto& item : items) {
    if (std::string path = item->powerStatePath(); !path.empty()) statePaths.push_back(path);
  }
  const Answers states(slow, statePaths, kAnswerCapacity);
  std::vector<std::optional<bool>> asleep(items.size());
  std::vector<std::string> limitPaths;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const Item& item = *items[index];
    if (const std::string path = item.powerStatePath(); !path.empty()) {
      const std::optional<FileAnswer> state = states.of(path);
      if (state) asleep[index] = state->result >= 0 && saysSuspended(state->text);
      // Whether an item whose state did not answer sleeps is not known.
      if (!state || *asleep[index]) continue;
    }
    for (std::size_t sensor = 0; sensor < item.info().sensors.size(); ++sensor) {
      for (std::string& path : item.limitPaths(sensor)) limitPaths.push_back(std::move(path));
    }
  }
  const Answers limitAnswers(slow, std::move(limitPaths), kAnswerCapacity);
  const ItemSource::AnswerOf answerOf = [&](const std::string& path) {
    return limitAnswers.of(path);
  };

  Json hardware = Json::array();
  for (std::size_t index = 0; index < items.size(); ++index) {
    const Item& item = *items[index];
    const ItemInfo& info = item.info();
    Json entry = {{"name", info.name}};
    if (info.model) entry["model"] = *info.model;
    if (info.driver) entry["driver"] = *info.driver;
    entry["source"] = info.source;
    if (auto failure = item.failure()) entry["failed"] = std::move(*failure);
    const std::optional<std::size_t> suspended = item.suspendedSensor();
    const bool limitsRead = !suspended || asleep[index] == false;
    if (suspended) {
      const Sensor& sensor = info.sensors[*suspended];
      if (asleep[index]) entry["suspended"] = *asleep[index];
      entry["suspendedKey"] = snapshotKey(sensor.category, sensor.label);
    }
    Json sensors = Json::array();
    for (std::size_t sensorIndex = 0; sensorIndex < info.sensors.size(); ++sensorIndex) {
      const Sensor& sensor = info.sensors[sensorIndex];
      Json limits = Json::object();
      std::vector<std::string> unanswered;
      if (limitsRead) {
        for (const auto& [name, value] : item.limits(answerOf, sensorIndex, unanswered)) {
          limits[name] = value;
        }
      }
      // The key spares a reader of the details the snapshot's naming rules.
      Json described = {{"label", sensor.label},
                        {"key", snapshotKey(sensor.category, sensor.label)},
                        {"category", static_cast<int>(sensor.category)},
                        {"unit", sensor.unit},
                        {"source", sensor.source}};
      // What joins the readings of one channel, however they are labelled.
      if (!sensor.channel.empty()) described["channel"] = sensor.channel;
      described["limits"] = std::move(limits);
      if (sensor.faultSensor) {
        const Sensor& fault = info.sensors[*sensor.faultSensor];
        described["faultKey"] = snapshotKey(fault.category, fault.label);
      }
      if (!unanswered.empty()) described["unansweredLimits"] = unanswered;
      if (const auto since = item.readApartSince(sensorIndex)) {
        described["readApartSince"] = utcText(*since);
      }
      sensors.push_back(std::move(described));
    }
    entry["sensors"] = std::move(sensors);
    hardware.push_back(std::move(entry));
  }
  Json details = {{"provider", {{"name", providerName}, {"version", RIGWATCH_VERSION}}},
                  {"hardware", std::move(hardware)}};
  if (!problems.empty()) {
    Json listed = Json::array();
    for (const ConfigProblem& problem : problems) {
      Json entry = Json::object();
      if (!problem.file.empty()) entry["file"] = problem.file;
      if (problem.line > 0) entry["line"] = problem.line;
      entry["message"] = problem.message;
      listed.push_back(std::move(entry));
    }
    details["problems"] = std::move(listed);
  }
  // Paths and driver names come from the file system as they are; replacing
  // an invalid byte keeps the text JSON instead of failing initialize.
  return details.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace rigwatch::provider_kit
