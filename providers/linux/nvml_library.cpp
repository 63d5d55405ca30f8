#include "nvml_library.h"

#include <dlfcn.h>

#include <condition_variable>
#include <map>
#include <utility>

namespace rigwatch::linux_provider {

namespace {

template <typename Function>
void resolve(void* handle, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(handle, name));
}

}  // namespace

std::variant<std::shared_ptr<const NvmlLibrary>, std::string> NvmlLibrary::load(
    const std::string& path) {
  // dlopen gives the same handle for the same file, but the table is made
  // once a path.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const NvmlLibrary>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = loaded.find(path); found != loaded.end()) return found->second;

  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    return std::string(error != nullptr ? error : "cannot be loaded");
  }
  auto library = std::make_shared<NvmlLibrary>();
  resolve(handle, "nvmlInit_v2", library->init);
  resolve(handle, "nvmlShutdown", library->shutdown);
  resolve(handle, "nvmlDeviceGetHandleByPciBusId_v2", library->handleByPciBusId);
  for (const auto& [entry, name] : {std::pair{library->init != nullptr, "nvmlInit_v2"},
                                    {library->shutdown != nullptr, "nvmlShutdown"},
                                    {library->handleByPciBusId != nullptr,
                                     "nvmlDeviceGetHandleByPciBusId_v2"}}) {
    // The handle stays open: dlopen may have given one that another path
    // holds too.
    if (!entry) return path + " has no " + name;
  }
  resolve(handle, "nvmlDeviceGetName", library->name);
  resolve(handle, "nvmlDeviceGetTemperature", library->temperature);
  resolve(handle, "nvmlDeviceGetTemperatureThreshold", library->threshold);
  resolve(handle, "nvmlDeviceGetNumFans", library->fanCount);
  resolve(handle, "nvmlDeviceGetFanSpeed_v2", library->fanSpeedOf);
  resolve(handle, "nvmlDeviceGetFanSpeed", library->fanSpeed);
  resolve(handle, "nvmlDeviceGetPowerUsage", library->powerUsage);
  resolve(handle, "nvmlDeviceGetEnforcedPowerLimit", library->enforcedPowerLimit);
  resolve(handle, "nvmlDeviceGetTotalEnergyConsumption", library->totalEnergy);
  resolve(handle, "nvmlDeviceGetClockInfo", library->clock);
  resolve(handle, "nvmlDeviceGetUtilizationRates", library->utilization);
  resolve(handle, "nvmlDeviceGetMemoryInfo", library->memory);
  resolve(handle, "nvmlDeviceGetCurrentClocksEventReasons", library->clocksEventReasons);
  if (library->clocksEventReasons == nullptr) {
    resolve(handle, "nvmlDeviceGetCurrentClocksThrottleReasons", library->clocksEventReasons);
  }
  loaded.emplace(path, library);
  return std::shared_ptr<const NvmlLibrary>(std::move(library));
}

nvml::Return NvmlConnection::begin(const std::string& busId, unsigned long& start) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!started) {
    const nvml::Return result = library->init();
    if (result != nvml::kSuccess) return result;
    started = true;
    ++starts;
  }
  awake.insert(busId);
  ++callsUnderWay;
  start = starts;
  return nvml::kSuccess;
}

void NvmlConnection::end() {
  std::lock_guard<std::mutex> lock(mutex);
  --callsUnderWay;
  shutDownIfIdle();
}

void NvmlConnection::asleep(const std::string& busId) {
  std::lock_guard<std::mutex> lock(mutex);
  awake.erase(busId);
  shutDownIfIdle();
}

void NvmlConnection::shutDownIfIdle() {
  if (!started || !awake.empty() || callsUnderWay > 0) return;
  // On a refresh thread, which no caller waits for past the budget.
  library->shutdown();
  started = false;
}

NvmlConnection::~NvmlConnection() {
  if (!started) return;
  // nvmlShutdown waits on the driver as any call may; whoever lets go of
  // the last item does not wait with it.
  const auto shutdown = library->shutdown;
  if (!threads->run([library = library, shutdown] { shutdown(); })) shutdown();
}

bool runWithin(ProviderThreads& threads, std::chrono::milliseconds budget,
               std::function<void()> job) {
  struct Done {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  const bool handed = threads.run([done, job = std::move(job)] {
    job();
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->ended.notify_one();
  });
  if (!handed) return false;
  std::unique_lock<std::mutex> lock(done->mutex);
  return done->ended.wait_for(lock, budget, [&] { return done->done; });
}

std::string nvmlResultText(nvml::Return result) {
  const char* meaning = "error";
  switch (result) {
    case nvml::kUninitialized: meaning = "NVML not initialized"; break;
    case nvml::kInvalidArgument: meaning = "invalid argument"; break;
    case nvml::kNotSupported: meaning = "not supported"; break;
    case nvml::kNotFound: meaning = "not found"; break;
    case nvml::kDriverNotLoaded: meaning = "driver not loaded"; break;
    case nvml::kFunctionNotFound: meaning = "function not found"; break;
    case nvml::kGpuIsLost: meaning = "GPU is lost"; break;
    case nvml::kResetRequired: meaning = "GPU reset required"; break;
    default: break;
  }
  return std::to_string(result) + " (" + meaning + ")";
}

}  // namespace rigwatch::linux_provider
