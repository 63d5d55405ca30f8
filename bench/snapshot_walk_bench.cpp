// The floor of the status() figures: takeSnapshot over a sensor library bound
// by path, with no Node, no worker and no promise in between.
//
//   snapshot_walk_bench --library=PATH --scenario=NAME=FILE... [benchmark flags]
//   snapshot_walk_bench --library=PATH --tree=NAME=DIR... [benchmark flags]
//
// Each scenario file or tree becomes one benchmark "snapshot_walk/NAME". The
// scripted provider reads a scenario from RIGWATCH_SCRIPTED_SCENARIO at
// initialize, as in the addon; the Linux provider reads a tree (a fixture
// folder holding sys/ and proc/) from RIGWATCH_SYSFS_ROOT and
// RIGWATCH_PROCFS_ROOT, and its walk is a whole status() but for Node.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sensor_binding.h"
#include "core/snapshot.h"

namespace {

using rigwatch::SensorApi;

// What the provider is told at initialize: variable and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct Scenario {
  std::string name;
  Environment environment;
};

// Setup and teardown run once around all threads of a benchmark and see only
// its arguments, so the table and the scenarios are reached from here.
SensorApi api;
std::vector<Scenario> scenarios;
bool initialized = false;

void startScenario(const benchmark::State& state) {
  for (const auto& [variable, value] : scenarios[state.range(0)].environment) {
    setenv(variable.c_str(), value.c_str(), 1);
  }
  initialized = api.initialize.load()(0) == 0;
}

void endScenario(const benchmark::State&) { api.shutdown.load()(); }

void walk(benchmark::State& state) {
  if (!initialized) {
    state.SkipWithError("initialize failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = rigwatch::takeSnapshot(api);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // The driver compares this with the length of status()'s text, so a floor
  // that walked something else would show.
  state.counters["snapshot_bytes"] = static_cast<double>(bytes);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// NAME=VALUE after the option's own "--option=", or nothing.
std::optional<std::pair<std::string, std::string>> namedValue(std::string_view arg,
                                                              std::string_view option) {
  if (!startsWith(arg, option)) return std::nullopt;
  const std::size_t equals = arg.find('=', option.size());
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(arg.substr(option.size(), equals - option.size())),
                   std::string(arg.substr(equals + 1))};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string library;
  bool scripted = false;
  bool trees = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (startsWith(arg, "--library=")) {
      library = std::string(arg.substr(10));
      continue;
    }
    if (const auto scenario = namedValue(arg, "--scenario=")) {
      scenarios.push_back({scenario->first, {{"RIGWATCH_SCRIPTED_SCENARIO", scenario->second}}});
      scripted = true;
      continue;
    }
    if (const auto tree = namedValue(arg, "--tree=")) {
      scenarios.push_back({tree->first,
                           {{"RIGWATCH_SYSFS_ROOT", tree->second + "/sys"},
                            {"RIGWATCH_PROCFS_ROOT", tree->second + "/proc"}}});
      trees = true;
      continue;
    }
    std::fprintf(stderr, "snapshot_walk_bench: unknown argument %s\n", argv[i]);
    return 2;
  }
  // One library per run, and each provider ignores the other's variables:
  // the Linux provider given a scenario would walk this machine's /sys.
  if (library.empty() || scenarios.empty() || (scripted && trees) ||
      !rigwatch::bindSensorLibrary(api, library.c_str()) || !rigwatch::hasRequiredEntries(api) ||
      api.initialize.load() == nullptr) {
    std::fprintf(stderr,
                 "snapshot_walk_bench: needs --library=PATH of a complete sensor library and at "
                 "least one --scenario=NAME=FILE (scripted provider) or --tree=NAME=DIR (Linux "
                 "provider), not both\n");
    return 2;
  }
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    // One walk at a time, and walks on four threads at once as four pool
    // threads would run them; the second shows what the library's own
    // locking costs when snapshots overlap.
    benchmark::RegisterBenchmark(("snapshot_walk/" + scenarios[i].name).c_str(), walk)
        ->Arg(static_cast<int64_t>(i))
        ->Setup(startScenario)
        ->Teardown(endScenario)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(4);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
