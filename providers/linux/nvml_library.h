// NVIDIA's management library, loaded at run time: libnvidia-ml.so.1, which
// the driver installs, or the file RIGWATCH_NVML_LIBRARY names. Every entry
// but nvmlInit_v2 and nvmlShutdown is optional: a driver without one leaves
// its readings out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "nvml_api.h"
#include "on_kit.h"
#include "provider_threads.h"

namespace rigwatch::linux_provider {

constexpr const char kDefaultNvmlLibrary[] = "libnvidia-ml.so.1";

struct NvmlLibrary {
  nvml::InitFunction init = nullptr;
  nvml::ShutdownFunction shutdown = nullptr;
  nvml::HandleByPciBusIdFunction handleByPciBusId = nullptr;
  nvml::NameFunction name = nullptr;
  nvml::TemperatureFunction temperature = nullptr;
  nvml::ThresholdFunction threshold = nullptr;
  nvml::CountFunction fanCount = nullptr;
  nvml::FanSpeedFunction fanSpeedOf = nullptr;
  nvml::UnsignedFunction fanSpeed = nullptr;
  nvml::UnsignedFunction powerUsage = nullptr;
  nvml::UnsignedFunction enforcedPowerLimit = nullptr;
  nvml::CounterFunction totalEnergy = nullptr;
  nvml::ClockFunction clock = nullptr;
  nvml::UtilizationFunction utilization = nullptr;
  nvml::MemoryFunction memory = nullptr;
  // nvmlDeviceGetCurrentClocksEventReasons, or on older drivers its former
  // name nvmlDeviceGetCurrentClocksThrottleReasons.
  nvml::CounterFunction clocksEventReasons = nullptr;

  // The library at path (a bare name is looked for as dlopen looks), or
  // why it cannot be used: dlopen's message, or the required entry it
  // lacks. A library once loaded stays loaded for the life of the process,
  // as a call left to finish apart may still be inside it.
  static std::variant<std::shared_ptr<const NvmlLibrary>, std::string> load(const std::string& path);
};

// NVML for the GPU items of one initialize, started only while one of them
// is awake: starting it, and keeping it started, may wake a GPU or keep it
// from sleeping. It is started by the first GPU read awake, shut down once
// every GPU it started for has been seen asleep and no call is under way,
// and at the latest once the last item is gone (with the provider's items),
// then on a thread apart.
class NvmlConnection {
 public:
  NvmlConnection(std::shared_ptr<const NvmlLibrary> library,
                 std::shared_ptr<ProviderThreads> threads)
      : library(std::move(library)), threads(std::move(threads)) {}
  ~NvmlConnection();
  NvmlConnection(const NvmlConnection&) = delete;
  NvmlConnection& operator=(const NvmlConnection&) = delete;

  const NvmlLibrary& functions() const { return *library; }

  // Before the calls on the GPU at busId, found awake: starts NVML unless it
  // is running. kSuccess, and the start's number (a handle from another
  // start is no handle), or what nvmlInit_v2 gave; after kSuccess, end()
  // follows the calls.
  nvml::Return begin(const std::string& busId, unsigned long& start);
  void end();
  // The GPU at busId sleeps: once none is awake and no call is under way,
  // NVML is shut down.
  void asleep(const std::string& busId);

 private:
  void shutDownIfIdle();  // under mutex

  const std::shared_ptr<const NvmlLibrary> library;
  const std::shared_ptr<ProviderThreads> threads;
  std::mutex mutex;
  bool started = false;
  unsigned long starts = 0;
  std::size_t callsUnderWay = 0;
  std::set<std::string> awake;
};

// Runs job on one of threads and waits for it at most budget: true when it
// ended in time. One that did not goes on apart with what it holds; false
// too when no thread is to be had, the job then not run.
bool runWithin(ProviderThreads& threads, std::chrono::milliseconds budget,
               std::function<void()> job);

// The text for an NVML result in the details: "15 (GPU is lost)".
std::string nvmlResultText(nvml::Return result);

}  // namespace rigwatch::linux_provider
