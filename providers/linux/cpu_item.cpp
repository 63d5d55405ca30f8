#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "discovery.h"
#include "proc_parsers.h"
#include "text_values.h"

namespace rigwatch::linux_provider {

namespace {

constexpr double kKilohertzPerMegahertz = 1000.0;

// Reads the load of each CPU (and of all together) from /proc/stat, over the
// time since the previous refresh (the first, since boot), and each CPU's
// clock from cpufreq or, where the kernel has no cpufreq for it, from
// /proc/cpuinfo.
class CpuSource final : public ItemSource {
 public:
  struct Clock {
    int cpu = 0;
    std::string cpufreqPath;  // empty: the clock comes from /proc/cpuinfo
  };

  // Sensor order: the total load, each CPU's load, then (when there are
  // clocks) the average clock and each CPU's clock.
  CpuSource(const std::string& statPath, const std::string& cpuInfoPath, std::vector<int> loads,
            std::vector<Clock> clocks)
      : ItemSource(filesToKeep(statPath, cpuInfoPath, clocks)),
        loads(std::move(loads)),
        clocks(std::move(clocks)) {}

 protected:
  void read(const FileReader& reader, Readings& readings) override {
    std::size_t index = 0;
    if (!loads.empty()) {
      const std::optional<std::string> stat = kept[kStatFile].readWhole(reader);
      const std::map<int, CpuTimes> now = stat ? parseProcStat(*stat) : std::map<int, CpuTimes>{};
      for (int cpu : loads) {
        const auto current = now.find(cpu);
        if (current != now.end()) {
          // A CPU not seen before counts from zero, as the counters do.
          readings[index] = loadPercent(previous[cpu], current->second);
          previous[cpu] = current->second;
        }
        ++index;
      }
    }
    if (clocks.empty()) return;

    const std::size_t averageIndex = index++;
    std::optional<CpuInfo> cpuInfo;
    // In long double, so that equal clocks average to exactly that clock.
    long double sum = 0;
    int counted = 0;
    std::array<char, 64> buffer;
    std::size_t cpufreqFile = kFirstCpufreqFile;
    for (const Clock& clock : clocks) {
      std::optional<double> mhz;
      if (!clock.cpufreqPath.empty()) {
        const long length = kept[cpufreqFile++].read(reader, buffer.data(), buffer.size());
        if (length >= 0) {
          const auto khz =
              parseInteger(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
          if (khz) mhz = static_cast<double>(*khz) / kKilohertzPerMegahertz;
        }
      } else {
        if (!cpuInfo) cpuInfo = parseCpuInfo(kept[kCpuInfoFile].readWhole(reader).value_or(""));
        const auto found = cpuInfo->clockMhz.find(clock.cpu);
        if (found != cpuInfo->clockMhz.end()) mhz = found->second;
      }
      if (mhz) {
        sum += *mhz;
        ++counted;
      }
      readings[index++] = mhz;
    }
    if (counted > 0) readings[averageIndex] = static_cast<double>(sum / counted);
  }

 private:
  static constexpr std::size_t kStatFile = 0;
  static constexpr std::size_t kCpuInfoFile = 1;
  static constexpr std::size_t kFirstCpufreqFile = 2;

  // /proc/stat, /proc/cpuinfo, then the cpufreq files in the clocks' order.
  // cpuinfo is opened only when a clock comes from it: it is large, and slow
  // to make on machines with many CPUs.
  static std::vector<std::string> filesToKeep(const std::string& statPath,
                                              const std::string& cpuInfoPath,
                                              const std::vector<Clock>& clocks) {
    const bool needsCpuInfo = std::any_of(
        clocks.begin(), clocks.end(), [](const Clock& clock) { return clock.cpufreqPath.empty(); });
    std::vector<std::string> paths = {statPath, needsCpuInfo ? cpuInfoPath : std::string()};
    for (const Clock& clock : clocks) {
      if (!clock.cpufreqPath.empty()) paths.push_back(clock.cpufreqPath);
    }
    return paths;
  }

  const std::vector<int> loads;
  const std::vector<Clock> clocks;
  // The counters of the previous refresh. Before the first there are none:
  // it measures from boot, as the first report of vmstat and iostat does,
  // so that a refresh right after initialize shows a load rather than the
  // few scheduler ticks of a moment, and a one-shot caller need not wait.
  std::map<int, CpuTimes> previous;
};

Sensor sensor(ReadingCategory category, std::string label, const char* unit, std::string source) {
  return {category, std::move(label), unit, std::move(source), std::nullopt};
}

}  // namespace

std::unique_ptr<Item> discoverCpu(const FileReader& files, const Roots& roots) {
  const std::string statPath = roots.procfs + "/stat";
  const std::string cpuInfoPath = roots.procfs + "/cpuinfo";
  const std::map<int, CpuTimes> times = parseProcStat(files.readFile(statPath).value_or(""));
  const CpuInfo cpuInfo = parseCpuInfo(files.readFile(cpuInfoPath).value_or(""));

  ItemInfo info;
  info.name = "cpu";
  if (cpuInfo.model) info.model = fieldSafeText(*cpuInfo.model, kLabelBytes);
  info.source = roots.procfs;

  // The CPUs /proc/stat lists are the ones online now.
  std::vector<int> cpus;
  for (const auto& [cpu, unused] : times) {
    if (cpu != kAllCpus) cpus.push_back(cpu);
  }

  std::vector<int> loads;
  if (times.count(kAllCpus) != 0) {
    loads.push_back(kAllCpus);
    info.sensors.push_back(sensor(kLoad, "Total Load", "%", "stat"));
  }
  for (int cpu : cpus) {
    loads.push_back(cpu);
    info.sensors.push_back(sensor(kLoad, "CPU" + std::to_string(cpu) + " Load", "%", "stat"));
  }

  std::vector<CpuSource::Clock> clocks;
  std::vector<Sensor> clockSensors;
  std::array<char, 64> probe;
  for (int cpu : cpus) {
    const std::string cpufreq =
        roots.sysfs + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_cur_freq";
    std::string source;
    if (files.readAttribute(cpufreq, probe.data(), probe.size()) >= 0) {
      clocks.push_back({cpu, cpufreq});
      source = cpufreq;
    } else if (cpuInfo.clockMhz.count(cpu) != 0) {
      clocks.push_back({cpu, ""});
      source = "cpuinfo";
    } else {
      continue;
    }
    clockSensors.push_back(sensor(kClock, "CPU" + std::to_string(cpu) + " Clock", "MHz", source));
  }
  if (!clocks.empty()) {
    const bool fromCpufreq = !clocks.front().cpufreqPath.empty();
    info.sensors.push_back(sensor(kClock, "Average Clock", "MHz",
                                  fromCpufreq ? roots.sysfs + "/devices/system/cpu" : "cpuinfo"));
    for (Sensor& clockSensor : clockSensors) info.sensors.push_back(std::move(clockSensor));
  }

  if (info.sensors.empty()) return nullptr;
  return std::make_unique<Item>(std::move(info),
                                std::make_unique<CpuSource>(statPath, cpuInfoPath, std::move(loads),
                                                            std::move(clocks)));
}

}  // namespace rigwatch::linux_provider
