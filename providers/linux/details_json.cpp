#include "details_json.h"

#include <time.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace rigwatch::linux_provider {

namespace {

constexpr const char kProviderName[] = "rigwatch-linux";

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

}  // namespace

std::string detailsJson(const std::vector<std::unique_ptr<Item>>& items, const FileReader& files,
                        const std::vector<ConfigProblem>& problems) {
  using Json = nlohmann::ordered_json;
  Json hardware = Json::array();
  for (const auto& item : items) {
    const ItemInfo& info = item->info();
    Json entry = {{"name", info.name}};
    if (info.model) entry["model"] = *info.model;
    if (info.driver) entry["driver"] = *info.driver;
    entry["source"] = info.source;
    // A sleeping device wakes when its limits are read, so they are left out.
    const std::optional<std::size_t> suspended = item->suspendedSensor();
    const bool asleep = suspended && item->suspendedNow(files);
    if (suspended) {
      const Sensor& sensor = info.sensors[*suspended];
      entry["suspended"] = asleep;
      entry["suspendedKey"] = snapshotKey(sensor.category, sensor.label);
    }
    Json sensors = Json::array();
    for (std::size_t index = 0; index < info.sensors.size(); ++index) {
      const Sensor& sensor = info.sensors[index];
      Json limits = Json::object();
      if (!asleep) {
        for (const auto& [name, value] : item->limits(files, index)) limits[name] = value;
      }
      // The key spares a reader of the details the snapshot's naming rules.
      Json described = {{"label", sensor.label},
                        {"key", snapshotKey(sensor.category, sensor.label)},
                        {"category", static_cast<int>(sensor.category)},
                        {"unit", sensor.unit},
                        {"source", sensor.source},
                        {"limits", std::move(limits)}};
      if (const auto since = item->readApartSince(index)) {
        described["readApartSince"] = utcText(*since);
      }
      sensors.push_back(std::move(described));
    }
    entry["sensors"] = std::move(sensors);
    hardware.push_back(std::move(entry));
  }
  Json details = {{"provider", {{"name", kProviderName}, {"version", RIGWATCH_VERSION}}},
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

}  // namespace rigwatch::linux_provider
