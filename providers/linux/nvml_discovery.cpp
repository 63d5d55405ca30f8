#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "chip_naming.h"
#include "device_power.h"
#include "discovery.h"
#include "nvml_gpu.h"
#include "text_values.h"

namespace rigwatch::linux_provider {

namespace {

// PCI vendor 0x10de is NVIDIA; class 0x03 a display controller.
constexpr std::string_view kNvidiaVendor = "0x10de";
constexpr std::string_view kDisplayClass = "0x03";
// The driver whose GPUs NVML answers for: one bound to vfio-pci or nouveau
// is none of NVML's.
constexpr std::string_view kNvidiaDriver = "nvidia";

struct PciGpu {
  std::string address;  // "0000:01:00.0"
  std::string folder;   // resolved
  std::optional<std::string> powerState;
  bool asleep = false;
};

std::vector<PciGpu> nvidiaGpusOf(const FileReader& files, const Roots& roots) {
  std::vector<PciGpu> found;
  const std::string devices = roots.sysfs + "/bus/pci/devices";
  for (const std::string& address : files.listDirectory(devices)) {
    const std::string device = devices + "/" + address;
    const auto vendor = readAttributeText(files, device + "/vendor");
    const auto kind = readAttributeText(files, device + "/class");
    if (!vendor || *vendor != kNvidiaVendor || !kind || kind->rfind(kDisplayClass, 0) != 0 ||
        linkName(files, device + "/driver") != std::optional<std::string>(kNvidiaDriver)) {
      continue;
    }
    PciGpu gpu;
    gpu.address = address;
    gpu.folder = files.resolvePath(device).value_or(device);
    const std::string state = gpu.folder + "/power/runtime_status";
    if (files.checkReadable(state) == 0) {
      gpu.powerState = state;
      gpu.asleep = saysSuspended(readAttributeText(files, state).value_or(""));
    }
    found.push_back(std::move(gpu));
  }
  return found;
}

Sensor sensorOf(ReadingCategory category, std::string label, std::string unit,
                std::string source) {
  Sensor sensor;
  sensor.category = category;
  sensor.label = std::move(label);
  sensor.unit = std::move(unit);
  sensor.source = std::move(source);
  return sensor;
}

// The clock-event reasons that mean the GPU is held back, as alarms; the
// others (idle, application or display clock settings, sync boost) are
// settings, not trouble.
constexpr std::array<std::pair<unsigned long long, const char*>, 5> kReasonAlarms = {{
    {nvml::kReasonSwPowerCap, "Power Cap Alarm"},
    {nvml::kReasonHwSlowdown, "HW Slowdown Alarm"},
    {nvml::kReasonSwThermalSlowdown, "Thermal Slowdown Alarm"},
    {nvml::kReasonHwThermalSlowdown, "HW Thermal Slowdown Alarm"},
    {nvml::kReasonHwPowerBrakeSlowdown, "HW Power Brake Alarm"},
}};

constexpr std::array<const char*, 4> kClockLabels = {"Graphics Clock", "SM Clock",
                                                     "Memory Clock", "Video Clock"};

// The sensors a GPU has, from a sample at discovery, or (for a GPU that
// sleeps, or did not answer in time) every one the library has a function
// for, with one fan. In the slot order of the hwmon items' categories.
std::pair<std::vector<Sensor>, GpuSensors> sensorsOf(const NvmlLibrary& nvml,
                                                     const GpuSample* sample) {
  std::vector<Sensor> list;
  GpuSensors at;
  const auto offered = [&](bool function, const GpuSample::Value* value) {
    return function && (sample == nullptr || value->offered());
  };
  const auto add = [&](std::optional<std::size_t>& into, Sensor sensor) {
    into = list.size();
    list.push_back(std::move(sensor));
  };
  if (offered(nvml.temperature != nullptr, sample ? &sample->temperature : nullptr)) {
    add(at.temperature, sensorOf(kTemperature, "GPU Core", "°C", "nvmlDeviceGetTemperature"));
  }
  if (offered(nvml.powerUsage != nullptr, sample ? &sample->power : nullptr)) {
    add(at.power, sensorOf(kPower, "GPU Power", "W", "nvmlDeviceGetPowerUsage"));
  }
  for (std::size_t clock = 0; clock < kClockLabels.size(); ++clock) {
    if (offered(nvml.clock != nullptr, sample ? &sample->clocks[clock] : nullptr)) {
      add(at.clocks[clock], sensorOf(kClock, kClockLabels[clock], "MHz", "nvmlDeviceGetClockInfo"));
    }
  }
  if (offered(nvml.utilization != nullptr, sample ? &sample->gpuLoad : nullptr)) {
    add(at.gpuLoad, sensorOf(kLoad, "GPU Load", "%", "nvmlDeviceGetUtilizationRates"));
    add(at.memoryLoad, sensorOf(kLoad, "Memory Controller Load", "%", "nvmlDeviceGetUtilizationRates"));
  }
  // Not "GPU Fan": the snapshot drops numeric readings so labelled.
  const bool fanFunctions = (nvml.fanCount && nvml.fanSpeedOf) || nvml.fanSpeed;
  const std::size_t fans = sample ? sample->fans.size() : (fanFunctions ? 1 : 0);
  for (std::size_t fan = 0; fan < fans; ++fan) {
    if (sample && !sample->fans[fan].offered()) continue;
    at.fans.push_back(list.size());
    list.push_back(sensorOf(kOther, "Fan " + std::to_string(fan + 1), "%",
                            nvml.fanSpeedOf ? "nvmlDeviceGetFanSpeed_v2" : "nvmlDeviceGetFanSpeed"));
  }
  if (offered(nvml.totalEnergy != nullptr, sample ? &sample->energy : nullptr)) {
    add(at.energy, sensorOf(kOther, "GPU Energy", "J", "nvmlDeviceGetTotalEnergyConsumption"));
  }
  if (offered(nvml.memory != nullptr, sample ? &sample->memoryUsed : nullptr)) {
    add(at.memoryUsed, sensorOf(kOther, "Memory Used", "GiB", "nvmlDeviceGetMemoryInfo"));
    add(at.memoryTotal, sensorOf(kOther, "Memory Total", "GiB", "nvmlDeviceGetMemoryInfo"));
  }
  if (offered(nvml.clocksEventReasons != nullptr, sample ? &sample->reasons : nullptr)) {
    for (const auto& [bit, label] : kReasonAlarms) {
      at.reasons.emplace_back(list.size(), bit);
      list.push_back(sensorOf(kOther, label, "Yes/No", "nvmlDeviceGetCurrentClocksEventReasons"));
    }
  }
  return {std::move(list), std::move(at)};
}

// What discovery learns of an awake GPU, on a thread apart: the caller
// waits for it at most the read budget.
struct Probe {
  nvml::Return started = nvml::kUninitialized;
  nvml::Return handled = nvml::kUninitialized;
  nvml::Device handle = nullptr;
  unsigned long start = 0;
  std::optional<std::string> model;
  std::optional<GpuSample> sample;
};

// The threads of discovery's NVML calls: a GPU whose calls hang holds one
// until they return, and each GPU of an initialize takes one.
constexpr std::size_t kMostNvmlThreads = 8;

std::shared_ptr<ProviderThreads> nvmlThreads() {
  static const std::shared_ptr<ProviderThreads> threads = ProviderThreads::make(kMostNvmlThreads);
  return threads;
}

}  // namespace

Discovered discoverNvidiaGpus(const FileReader& files, const Roots& roots,
                              const std::string& libraryPath, std::chrono::milliseconds budget) {
  Discovered found;
  const std::vector<PciGpu> gpus = nvidiaGpusOf(files, roots);
  if (gpus.empty()) return found;

  auto loaded = NvmlLibrary::load(libraryPath);
  if (auto* why = std::get_if<std::string>(&loaded)) {
    found.problems.push_back({libraryPath, 0, *why + "; the NVIDIA GPUs are not read"});
    return found;
  }
  const auto library = std::get<std::shared_ptr<const NvmlLibrary>>(loaded);
  const auto threads = nvmlThreads();
  const auto connection = std::make_shared<NvmlConnection>(library, threads);

  for (const PciGpu& gpu : gpus) {
    auto state = std::make_shared<GpuState>();
    state->busId = gpu.address;
    std::optional<std::string> model;
    std::optional<GpuSample> sample;
    if (!gpu.asleep) {
      auto probe = std::make_shared<Probe>();
      const bool answered = runWithin(*threads, budget, [probe, connection, busId = gpu.address] {
        probe->started = connection->begin(busId, probe->start);
        if (probe->started != nvml::kSuccess) return;
        const NvmlLibrary& nvml = connection->functions();
        // By its bus ID, which has NVML initialise this GPU alone: a handle
        // by index, taken for every GPU in turn, would reach the sleeping
        // ones too.
        probe->handled = nvml.handleByPciBusId(busId.c_str(), &probe->handle);
        if (probe->handled == nvml::kSuccess) {
          if (nvml.name) {
            std::array<char, nvml::kDeviceNameBufferSize> name{};
            if (nvml.name(probe->handle, name.data(), name.size()) == nvml::kSuccess) {
              probe->model = std::string(name.data(), strnlen(name.data(), name.size()));
            }
          }
          probe->sample = sampleGpu(nvml, probe->handle, std::nullopt, true);
        }
        connection->end();
        // A GPU that is not to be read keeps NVML started no more.
        if (probe->handled != nvml::kSuccess || (probe->sample && probe->sample->lost)) {
          connection->asleep(busId);
        }
      });
      if (answered && probe->started != nvml::kSuccess) {
        // Nothing of NVML works: one line says so, for every GPU.
        found.problems.push_back({libraryPath, 0,
                                  "nvmlInit_v2 gave " + nvmlResultText(probe->started) +
                                      "; the NVIDIA GPUs are not read"});
        found.items.clear();
        return found;
      }
      if (answered && probe->handled != nvml::kSuccess) {
        found.problems.push_back({gpu.folder, 0,
                                  "nvmlDeviceGetHandleByPciBusId_v2 gave " +
                                      nvmlResultText(probe->handled) + "; this GPU is not read"});
        continue;
      }
      if (answered) {
        state->handle = probe->handle;
        state->handleStart = probe->start;
        model = probe->model;
        sample = std::move(probe->sample);
        if (sample->lost) state->failure = "the GPU does not answer: " + *sample->lost;
        if (sample->slowdown.ok()) state->slowdown = sample->slowdown.value;
        if (sample->shutdown.ok()) state->shutdown = sample->shutdown.value;
        if (sample->powerLimit.ok()) state->powerLimit = sample->powerLimit.value;
      }
      // A probe still in a call goes on with its own handle; the item's
      // first refresh asks for one again, on a refresh thread.
    }

    auto [sensors, at] = sensorsOf(*library, sample && !sample->lost ? &*sample : nullptr);
    std::optional<DevicePower> power;
    if (gpu.powerState) {
      power.emplace(*gpu.powerState, sensors.size());
      sensors.push_back(sensorOf(kOther, "Suspended", "Yes/No", "power/runtime_status"));
    }
    ItemInfo info;
    info.name = std::string("nvidia-") + busAddress("pci", gpu.address).value_or("pci-0000");
    info.model = model;
    info.driver = std::string(kNvidiaDriver);
    info.source = gpu.folder;
    info.sensors = std::move(sensors);
    found.items.push_back(std::make_unique<Item>(
        std::move(info),
        std::make_unique<GpuSource>(connection, state, std::move(at), std::move(power))));
  }
  return found;
}

}  // namespace rigwatch::linux_provider
