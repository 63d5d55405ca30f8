// What the Linux provider's reads cost next to the file reads a plain loop
// cannot avoid.
//
// - refreshEveryChip / bareReadLoop: every hwmon chip of the largest fixture
//   tree refreshed through the provider (files kept open, as initialize
//   leaves them), against opening, reading and closing the same files.
// - bareReadOfEveryItem: the floor of status() end to end, one open, read
//   and close of every file that a refresh of every item reads, on the tree
//   named by RIGWATCH_SYSFS_ROOT and RIGWATCH_PROCFS_ROOT (the largest
//   fixture tree without them), the variables the provider itself reads.
// - preadOfEveryItem: the same files kept open and read with one pread
//   each, as the provider reads them.
// - readingLookup: one getReading of a filled slot.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "discovery.h"
#include "file_reader.h"
#include "kept_file.h"
#include "sensor_item.h"

namespace {

using rigwatch::linux_provider::DescriptorBudget;
using rigwatch::linux_provider::discoverHwmonChips;
using rigwatch::linux_provider::discoverItems;
using rigwatch::linux_provider::Item;
using rigwatch::linux_provider::PosixFileReader;
using rigwatch::linux_provider::Roots;
using rigwatch::linux_provider::SensorsConfig;

const Roots kFixtureRoots = {std::string(RIGWATCH_LINUX_FIXTURES) + "/intel-workstation/sys",
                             std::string(RIGWATCH_LINUX_FIXTURES) + "/intel-workstation/proc"};

Roots rootsFromEnvironment() {
  const char* sysfs = std::getenv("RIGWATCH_SYSFS_ROOT");
  const char* procfs = std::getenv("RIGWATCH_PROCFS_ROOT");
  if (sysfs == nullptr || procfs == nullptr) return kFixtureRoots;
  return {sysfs, procfs};
}

// The same buffer size as the provider's attribute reads.
constexpr std::size_t kBufferBytes = 64;
// Room for a whole procfs file of the fixtures and of most machines.
constexpr std::size_t kWholeFileBytes = 65536;

std::string pathOf(const std::string& itemSource, const std::string& sensorSource) {
  return sensorSource.front() == '/' ? sensorSource : itemSource + "/" + sensorSource;
}

bool isRegularFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void refreshEveryChip(benchmark::State& state) {
  const auto files = std::make_shared<const PosixFileReader>();
  const auto chips = discoverHwmonChips(*files, kFixtureRoots, SensorsConfig(), std::nullopt);
  DescriptorBudget budget = DescriptorBudget::forProcess();
  std::size_t sensors = 0;
  for (const auto& chip : chips) {
    chip->open(*files, budget);
    sensors += chip->info().sensors.size();
  }
  for (auto _ : state) {
    for (const auto& chip : chips) chip->refresh(files);
  }
  state.counters["files"] = static_cast<double>(sensors);
}
BENCHMARK(refreshEveryChip);

void bareReadLoop(benchmark::State& state) {
  const PosixFileReader files;
  std::vector<std::string> paths;
  for (const auto& chip : discoverHwmonChips(files, kFixtureRoots, SensorsConfig(), std::nullopt)) {
    for (const auto& sensor : chip->info().sensors) {
      paths.push_back(chip->info().source + "/" + sensor.source);
    }
  }
  char buffer[kBufferBytes];
  for (auto _ : state) {
    for (const std::string& path : paths) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
      close(fd);
    }
  }
  state.counters["files"] = static_cast<double>(paths.size());
}
BENCHMARK(bareReadLoop);

// Every file a refresh of every item reads, each once: several readings
// come from one file (/proc/stat, /proc/meminfo), and the CPU's average
// clock names the folder of the clocks.
std::vector<std::string> everyItemFile() {
  const PosixFileReader files;
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  for (const auto& item : discoverItems(files, rootsFromEnvironment())) {
    for (const auto& sensor : item->info().sensors) {
      const std::string path = pathOf(item->info().source, sensor.source);
      if (seen.insert(path).second && isRegularFile(path)) paths.push_back(path);
    }
  }
  return paths;
}

void bareReadOfEveryItem(benchmark::State& state) {
  const std::vector<std::string> paths = everyItemFile();
  std::vector<char> buffer(kWholeFileBytes);
  for (auto _ : state) {
    for (const std::string& path : paths) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
      close(fd);
    }
  }
  state.counters["files"] = static_cast<double>(paths.size());
}
BENCHMARK(bareReadOfEveryItem)->Unit(benchmark::kMicrosecond);

// The same files opened once, as the provider keeps them, and read with one
// pread from offset 0 each: what a refresh of every item cannot go below.
void preadOfEveryItem(benchmark::State& state) {
  std::vector<int> descriptors;
  for (const std::string& path : everyItemFile()) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) descriptors.push_back(fd);
  }
  std::vector<char> buffer(kWholeFileBytes);
  for (auto _ : state) {
    for (const int fd : descriptors) {
      benchmark::DoNotOptimize(pread(fd, buffer.data(), buffer.size(), 0));
    }
  }
  for (const int fd : descriptors) close(fd);
  state.counters["files"] = static_cast<double>(descriptors.size());
}
BENCHMARK(preadOfEveryItem)->Unit(benchmark::kMicrosecond);

void readingLookup(benchmark::State& state) {
  const auto files = std::make_shared<const PosixFileReader>();
  const auto chips = discoverHwmonChips(*files, kFixtureRoots, SensorsConfig(), std::nullopt);
  const Item& chip = *chips.back();
  chips.back()->refresh(files);
  rigwatch::SensorReading record{};
  int32_t slot = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chip.reading(rigwatch::kVoltage, slot, record));
    slot = (slot + 1) & 15;
  }
}
BENCHMARK(readingLookup);

}  // namespace

BENCHMARK_MAIN();
