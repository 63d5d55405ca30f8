// The floor of the status() figures: takeSnapshot over a sensor library bound
// by path, with no Node, no worker and no promise in between.
//
//   snapshot_walk_bench --library=PATH --scenario=NAME=FILE... [benchmark flags]
//
// Each scenario file becomes one benchmark "snapshot_walk/NAME"; the provider
// reads it from RIGWATCH_SCRIPTED_SCENARIO at initialize, as in the addon.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/snapshot.h"
#include "core/sensor_binding.h"

namespace {

using rigwatch::SensorApi;

struct Scenario {
  std::string name;
  std::string file;
};

// Setup and teardown run once around all threads of a benchmark and see only
// its arguments, so the table and the scenarios are reached from here.
SensorApi api;
std::vector<Scenario> scenarios;
bool initialized = false;

void startScenario(const benchmark::State& state) {
  setenv("RIGWATCH_SCRIPTED_SCENARIO", scenarios[state.range(0)].file.c_str(), 1);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (startsWith(arg, "--library=")) {
      library = std::string(arg.substr(10));
      continue;
    }
    const std::size_t equals = arg.find('=', 11);
    if (startsWith(arg, "--scenario=") && equals != std::string_view::npos) {
      scenarios.push_back(
          {std::string(arg.substr(11, equals - 11)), std::string(arg.substr(equals + 1))});
      continue;
    }
    std::fprintf(stderr, "snapshot_walk_bench: unknown argument %s\n", argv[i]);
    return 2;
  }
  if (library.empty() || scenarios.empty() || !rigwatch::bindSensorLibrary(api, library.c_str()) ||
      !rigwatch::hasRequiredEntries(api) || api.initialize.load() == nullptr) {
    std::fprintf(stderr,
                 "snapshot_walk_bench: needs --library=PATH of a complete sensor library and at "
                 "least one --scenario=NAME=FILE\n");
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
