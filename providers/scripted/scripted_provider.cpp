#include "scripted_provider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>

#include "call_log.h"
#include "environment.h"
#include "overlap_monitor.h"
#include "scenario.h"

namespace rigwatch::scripted {

namespace {

using nlohmann::ordered_json;

constexpr const char* kScenarioVariable = "RIGWATCH_SCRIPTED_SCENARIO";

class Provider {
 public:
  // The scenario published last. Each thread keeps its own reference and
  // takes the lock only after a publish: readings on several threads at once
  // would otherwise queue on one mutex, and benchmarks of concurrent
  // snapshots would measure that queue. The reference stays valid until the
  // same thread calls current() again.
  const std::shared_ptr<const Scenario>& current() {
    thread_local std::shared_ptr<const Scenario> seen;
    thread_local uint64_t seenGeneration = 0;
    if (generation.load(std::memory_order_acquire) != seenGeneration) {
      std::lock_guard<std::mutex> lock(mutex);
      seen = scenario;
      seenGeneration = generation.load(std::memory_order_relaxed);
    }
    return seen;
  }

  // Readers keep the scenario they took alive, so replacing it while other
  // threads answer from it is safe.
  void publish(std::shared_ptr<const Scenario> next) {
    std::lock_guard<std::mutex> lock(mutex);
    scenario = std::move(next);
    generation.fetch_add(1, std::memory_order_release);
  }

  CallLog log;
  OverlapMonitor overlaps;
  std::atomic<uint64_t> initializeCalls{0};

 private:
  std::mutex mutex;
  // Null before the first initialize, after shutdown and after an
  // initialize whose scenario could not be used: then nothing is reported.
  std::shared_ptr<const Scenario> scenario;
  // Counts publishes, from 1 so that a thread's first call takes the lock.
  std::atomic<uint64_t> generation{1};
};

// Never destroyed: the library stays loaded for the life of the process, and
// a thread may still be inside an entry while the process exits.
Provider& provider() {
  static Provider& instance = *new Provider();
  return instance;
}

void reportOverlap(Entry call, Entry with) noexcept {
  try {
    provider().log.write({{"entry", "overlap"},
                          {"call", std::string(entryName(call))},
                          {"with", std::string(entryName(with))},
                          {"thread", currentThreadName()}});
  } catch (...) {
    // Out of memory while logging; the call itself goes on.
  }
}

// Counts the call in flight for its whole body, and keeps every exception
// inside: none may cross the C boundary.
template <typename Body>
int32_t runEntry(Entry entry, int32_t failed, Body body) noexcept {
  try {
    OverlapMonitor::Call call(provider().overlaps, entry, &reportOverlap);
    return body();
  } catch (...) {
    return failed;
  }
}

// A hung bus in a real library: the call never comes back. The thread holds
// nothing that the process's exit would wait for or free, so it simply ends
// with the process.
[[noreturn]] void hangForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// A bus that stops answering until the test lets it go. The log is told
// when the call starts to wait, so a test can wait for that instead of a
// time; the file is looked for once a millisecond.
void waitForFile(const std::string& path, Entry entry) {
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) return;
  try {
    provider().log.write({{"entry", "waiting"},
                          {"call", std::string(entryName(entry))},
                          {"file", path},
                          {"thread", currentThreadName()}});
  } catch (...) {
    // Out of memory while logging; the call waits all the same.
  }
  while (!std::filesystem::exists(path, ignored)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void delay(const Scenario* scenario, Entry entry) {
  if (scenario == nullptr) return;
  const Delay& planned = scenario->delays[static_cast<std::size_t>(entry)];
  if (!planned.untilFile.empty()) waitForFile(planned.untilFile, entry);
  if (planned.ms == kDelayForever) hangForever();
  if (planned.ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(planned.ms));
}

// Calls made while no scenario is published are always logged. The
// arguments are only put together for a line that is written: benchmarks
// walk hundreds of thousands of unlogged readings, and building each one's
// JSON would make the double, not the addon, the cost they measure.
template <typename Arguments>
void logCall(const Scenario* scenario, Entry entry, Arguments arguments) {
  if (scenario != nullptr && !scenario->logged[static_cast<std::size_t>(entry)]) return;
  if (!provider().log.enabled()) return;
  ordered_json line = {{"entry", std::string(entryName(entry))}};
  const ordered_json given = arguments();
  for (const auto& argument : given.items()) line[argument.key()] = argument.value();
  line["thread"] = currentThreadName();
  provider().log.write(std::move(line));
}

// Writes the text and its NUL, cut off at capacity: a text as long as the
// field fills it with no NUL. Returns the number of bytes written.
int32_t writeText(const Bytes& text, char* destination, int32_t capacity) {
  if (capacity <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(capacity);
  const std::size_t copied = std::min(text.size(), room);
  std::memcpy(destination, text.data(), copied);
  if (copied == room) return static_cast<int32_t>(copied);
  destination[copied] = '\0';
  return static_cast<int32_t>(copied + 1);
}

struct Loaded {
  std::shared_ptr<const Scenario> scenario;
  int32_t failure = 0;
  std::string error;
};

Loaded loadScenario() {
  const std::string path = environmentVariable(kScenarioVariable);
  if (path.empty()) return {std::make_shared<const Scenario>(), 0, ""};
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return {nullptr, kScenarioUnreadable, std::string("cannot open scenario file ") + path};
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try {
    return {parseScenario(text, std::filesystem::path(path).parent_path().string()), 0, ""};
  } catch (const ScenarioError& error) {
    return {nullptr, kScenarioInvalid, error.what()};
  }
}

}  // namespace

int32_t initialize(uint32_t mode) {
  return runEntry(Entry::initialize, kProviderFailure, [&] {
    Provider& state = provider();
    const uint64_t callNumber = ++state.initializeCalls;
    state.log.reopenFromEnvironment();
    Loaded loaded = loadScenario();
    int32_t result = loaded.failure;
    if (loaded.scenario) {
      delay(loaded.scenario.get(), Entry::initialize);
      result = loaded.scenario->initializeResult(callNumber);
    }
    ordered_json arguments = {{"mode", mode}, {"call", callNumber}, {"result", result}};
    if (!loaded.error.empty()) arguments["error"] = loaded.error;
    logCall(loaded.scenario.get(), Entry::initialize, [&] { return arguments; });
    state.publish(std::move(loaded.scenario));
    return result;
  });
}

int32_t shutdown() {
  return runEntry(Entry::shutdown, 0, [&] {
    Provider& state = provider();
    const std::shared_ptr<const Scenario> scenario = state.current();
    delay(scenario.get(), Entry::shutdown);
    state.publish(nullptr);
    logCall(scenario.get(), Entry::shutdown, [] { return ordered_json::object(); });
    return 0;
  });
}

int32_t getDetails(char* buffer, int32_t* size) {
  return runEntry(Entry::getDetails, 0, [&] {
    const std::shared_ptr<const Scenario>& scenario = provider().current();
    delay(scenario.get(), Entry::getDetails);
    ordered_json arguments = {{"buffer", buffer != nullptr},
                              {"size", size != nullptr ? ordered_json(*size) : ordered_json()}};
    if (size != nullptr && buffer == nullptr) {
      *size = scenario ? scenario->reportedDetailsSize() : 0;
      arguments["sizeOut"] = *size;
    } else if (size != nullptr) {
      int32_t written = 0;
      if (scenario && scenario->details) written = writeText(*scenario->details, buffer, *size);
      arguments["written"] = written;
    }
    logCall(scenario.get(), Entry::getDetails, [&] { return arguments; });
    return 0;
  });
}

int32_t getHardwareCount() {
  return runEntry(Entry::getHardwareCount, 0, [&] {
    const std::shared_ptr<const Scenario>& scenario = provider().current();
    delay(scenario.get(), Entry::getHardwareCount);
    const int32_t count = scenario ? scenario->reportedHardwareCount() : 0;
    logCall(scenario.get(), Entry::getHardwareCount, [&] {
      return ordered_json{{"result", count}};
    });
    return count;
  });
}

int32_t updateHardware(int32_t hardwareIndex) {
  return runEntry(Entry::updateHardware, 0, [&] {
    const std::shared_ptr<const Scenario>& scenario = provider().current();
    delay(scenario.get(), Entry::updateHardware);
    logCall(scenario.get(), Entry::updateHardware, [&] {
      return ordered_json{{"hardware", hardwareIndex}};
    });
    return 0;
  });
}

int32_t getHardwareName(int32_t hardwareIndex, char* name, int32_t capacity) {
  return runEntry(Entry::getHardwareName, 0, [&] {
    const std::shared_ptr<const Scenario>& scenario = provider().current();
    delay(scenario.get(), Entry::getHardwareName);
    int32_t written = 0;
    const ScriptedHardware* item = scenario ? scenario->item(hardwareIndex) : nullptr;
    if (item != nullptr && item->name && name != nullptr) {
      written = writeText(*item->name, name, capacity);
    }
    logCall(scenario.get(), Entry::getHardwareName, [&] {
      return ordered_json{{"hardware", hardwareIndex},
                          {"name", name != nullptr},
                          {"capacity", capacity},
                          {"written", written}};
    });
    return 0;
  });
}

int32_t getReading(int32_t category, int32_t hardwareIndex, int32_t sensorIndex,
                   SensorReading* reading) {
  return runEntry(Entry::getReading, 0, [&] {
    const std::shared_ptr<const Scenario>& scenario = provider().current();
    delay(scenario.get(), Entry::getReading);
    int32_t result = 0;
    const ScriptedReading* scripted =
        scenario ? scenario->reading(category, hardwareIndex, sensorIndex) : nullptr;
    if (scripted != nullptr && reading != nullptr) {
      reading->present = scripted->present;
      if (scripted->value) reading->value = *scripted->value;
      if (scripted->unit) writeText(*scripted->unit, reading->unit, sizeof reading->unit);
      if (scripted->label) writeText(*scripted->label, reading->label, sizeof reading->label);
      result = scripted->result;
    }
    logCall(scenario.get(), Entry::getReading, [&] {
      return ordered_json{{"category", category},
                          {"hardware", hardwareIndex},
                          {"sensor", sensorIndex},
                          {"reading", reading != nullptr},
                          {"result", result}};
    });
    return result;
  });
}

}  // namespace rigwatch::scripted
