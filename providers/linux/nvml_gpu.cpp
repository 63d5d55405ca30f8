/*
 * Reads an NVIDIA GPU through NVML and keeps what one refresh learns for the next. sampleGpu makes
 * the calls, each through take, which stops asking once the GPU is found lost. GpuSource::read
 * claims the shared state under its mutex, calls NVML with the mutex released, then locks again to
 * store the handle, readings, limits or failure. limits and failure answer from that state alone
 * and make no NVML call.
 */
#include "nvml_gpu.h"

#include <algorithm>
#include <utility>

namespace rigwatch::linux_provider {

namespace {

constexpr double kBytesPerGibibyte = 1024.0 * 1024.0 * 1024.0;

// Boards have one to four; a count past this is the library's mistake, not
// a board's fans.
constexpr std::size_t kMostFans = 16;

// The two results that end the reading of a GPU for good. Any other error costs just the value it
// was given for.
bool saysLost(nvml::Return result) {
  return result == nvml::kGpuIsLost || result == nvml::kResetRequired;
}

// One call of the sample, unless an earlier one found the GPU gone: a lost
// GPU answers every call with the same error, and each may take the
// driver's timeout to give it.
template <typename Call>
void take(GpuSample& sample, GpuSample::Value& into, const char* name, double scale, Call call) {
  if (sample.lost) return;
  // The call writes the raw number into the value as it runs, so scaling has to come after it:
  // 215000 mW times 1e-3 becomes 215 W.
  into.result = call();
  if (saysLost(into.result)) sample.lost = std::string(name) + " gave " + nvmlResultText(into.result);
  into.value *= scale;
}

}  // namespace

// Samples whatever the loaded library has functions for; a null function pointer skips its value.
// Without a fan count, as at discovery, the fans are counted first; a refresh passes the count it
// knows and saves that call. Thresholds are asked for on request only.
GpuSample sampleGpu(const NvmlLibrary& nvml, nvml::Device device,
                    std::optional<std::size_t> fans, bool withThresholds) {
  GpuSample sample;
  unsigned int number = 0;
  // The NVML call is an argument here, so it has filled number before the body copies it. number
  // is shared by all these calls: after a failed one it may still hold an earlier reading, so a
  // value means something only if its result is ok.
  const auto asUnsigned = [&](GpuSample::Value& into, nvml::Return result) {
    into.value = number;
    return result;
  };
  if (nvml.temperature) {
    take(sample, sample.temperature, "nvmlDeviceGetTemperature", 1, [&] {
      return asUnsigned(sample.temperature, nvml.temperature(device, nvml::kTemperatureGpu, &number));
    });
  }
  if (withThresholds && nvml.threshold) {
    take(sample, sample.slowdown, "nvmlDeviceGetTemperatureThreshold", 1, [&] {
      return asUnsigned(sample.slowdown, nvml.threshold(device, nvml::kThresholdSlowdown, &number));
    });
    take(sample, sample.shutdown, "nvmlDeviceGetTemperatureThreshold", 1, [&] {
      return asUnsigned(sample.shutdown, nvml.threshold(device, nvml::kThresholdShutdown, &number));
    });
  }

  if (nvml.fanCount && nvml.fanSpeedOf) {
    std::size_t count = fans.value_or(0);
    if (!fans) {
      GpuSample::Value counted;
      take(sample, counted, "nvmlDeviceGetNumFans", 1,
           [&] { return asUnsigned(counted, nvml.fanCount(device, &number)); });
      // A failed count leaves 0 fans, and a count of 40 would be cut to 16.
      if (counted.ok()) count = std::min(static_cast<std::size_t>(counted.value), kMostFans);
    }
    sample.fans.resize(count);
    for (unsigned int fan = 0; fan < count; ++fan) {
      take(sample, sample.fans[fan], "nvmlDeviceGetFanSpeed_v2", 1, [&] {
        return asUnsigned(sample.fans[fan], nvml.fanSpeedOf(device, fan, &number));
      });
    }
  } else if (nvml.fanSpeed && fans.value_or(1) > 0) {
    // The older function takes no fan index, so it yields one fan at most. A refresh that knows of
    // no fan sensor passes 0 and skips the call.
    sample.fans.resize(1);
    take(sample, sample.fans[0], "nvmlDeviceGetFanSpeed", 1,
         [&] { return asUnsigned(sample.fans[0], nvml.fanSpeed(device, &number)); });
  }

  if (nvml.powerUsage) {
    take(sample, sample.power, "nvmlDeviceGetPowerUsage", 1e-3,
         [&] { return asUnsigned(sample.power, nvml.powerUsage(device, &number)); });
  }
  if (nvml.enforcedPowerLimit) {
    take(sample, sample.powerLimit, "nvmlDeviceGetEnforcedPowerLimit", 1e-3, [&] {
      return asUnsigned(sample.powerLimit, nvml.enforcedPowerLimit(device, &number));
    });
  }
  if (nvml.totalEnergy) {
    take(sample, sample.energy, "nvmlDeviceGetTotalEnergyConsumption", 1e-3, [&] {
      unsigned long long millijoules = 0;
      const nvml::Return result = nvml.totalEnergy(device, &millijoules);
      sample.energy.value = static_cast<double>(millijoules);
      return result;
    });
  }
  if (nvml.clock) {
    constexpr std::array<unsigned, 4> kClocks = {nvml::kClockGraphics, nvml::kClockSm,
                                                 nvml::kClockMemory, nvml::kClockVideo};
    for (std::size_t index = 0; index < kClocks.size(); ++index) {
      take(sample, sample.clocks[index], "nvmlDeviceGetClockInfo", 1, [&] {
        return asUnsigned(sample.clocks[index], nvml.clock(device, kClocks[index], &number));
      });
    }
  }
  if (nvml.utilization) {
    nvml::Utilization rates{};
    take(sample, sample.gpuLoad, "nvmlDeviceGetUtilizationRates", 1,
         [&] { return nvml.utilization(device, &rates); });
    // One call answers for both loads. The rates are copied in after take, since the call fills
    // the struct and not the value, and the memory load takes over the same result, so the two
    // succeed or fail together.
    sample.gpuLoad.value = rates.gpu;
    sample.memoryLoad = {sample.gpuLoad.result, static_cast<double>(rates.memory)};
  }
  if (nvml.memory) {
    nvml::Memory memory{};
    take(sample, sample.memoryUsed, "nvmlDeviceGetMemoryInfo", 1,
         [&] { return nvml.memory(device, &memory); });
    // Converted here and not by take's scale, which was applied before this value was set.
    sample.memoryUsed.value = static_cast<double>(memory.used) / kBytesPerGibibyte;
    sample.memoryTotal = {sample.memoryUsed.result,
                          static_cast<double>(memory.total) / kBytesPerGibibyte};
  }
  if (nvml.clocksEventReasons) {
    take(sample, sample.reasons, "nvmlDeviceGetCurrentClocksEventReasons", 1, [&] {
      unsigned long long mask = 0;
      const nvml::Return result = nvml.clocksEventReasons(device, &mask);
      // A double holds integers up to 2^53 exactly, so the low bits tested in read survive the
      // trip through it and back.
      sample.reasons.value = static_cast<double>(mask);
      return result;
    });
  }
  return sample;
}

// The copy shares the connection and the state, so it sees the same handle, failure and call in
// progress as this source.
std::unique_ptr<ItemSource> GpuSource::unopenedCopy() const {
  return std::make_unique<GpuSource>(connection, state, sensors, unopenedPower());
}

ItemSource::Limits GpuSource::limits(const AnswerOf& /*answerOf*/, std::size_t sensor,
                                     std::vector<std::string>& /*unanswered*/) const {
  // From the latest refresh: asking NVML here would be a call that no
  // budget bounds, and one that wakes a GPU the details find asleep.
  std::lock_guard<std::mutex> lock(state->mutex);
  Limits found;
  // A sensor the GPU lacks is an empty optional, which equals no index, so it matches no branch.
  if (sensor == sensors.temperature) {
    if (state->slowdown) found.emplace_back("max", *state->slowdown);
    if (state->shutdown) found.emplace_back("crit", *state->shutdown);
  } else if (sensor == sensors.power && state->powerLimit) {
    found.emplace_back("cap", *state->powerLimit);
  }
  return found;
}

std::optional<std::string> GpuSource::failure() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->failure;
}

void GpuSource::read(const FileReader& /*files*/, Readings& readings) {
  std::optional<nvml::Device> handle;
  unsigned long handleStart = 0;
  bool thresholdsKnown = false;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // A recorded failure is final for this state: later refreshes return here without calling
    // NVML.
    if (state->failure) return;
    if (state->inCall) {
      // A refresh given up in a call that has not returned yet: its
      // readings stand until it does, and nothing more is asked of the GPU
      // meanwhile.
      if (state->lastFresh.size() == readings.size()) readings = state->lastFresh;
      return;
    }
    // Claims the GPU for this refresh. The mutex is released before the calls, so one that hangs
    // does not block limits, failure or another refresh; that refresh sees inCall and returns.
    state->inCall = true;
    handle = state->handle;
    handleStart = state->handleStart;
    // One known threshold is enough to stop asking. If neither was answered, the next refresh
    // tries both again.
    thresholdsKnown = state->slowdown || state->shutdown;
  }
  std::optional<std::string> failure;
  std::optional<GpuSample> sample;
  unsigned long start = 0;
  // NVML that does not start now leaves the GPU without readings, and is
  // tried again by the next refresh.
  if (connection->begin(state->busId, start) == nvml::kSuccess) {
    // A handle belongs to the NVML start it was obtained in. One from start 3 is dropped when the
    // connection is now at start 4, and a new one is looked up by bus ID.
    if (handle && handleStart != start) handle.reset();
    if (!handle) {
      nvml::Device device = nullptr;
      const nvml::Return result =
          connection->functions().handleByPciBusId(state->busId.c_str(), &device);
      if (result == nvml::kSuccess) {
        handle = device;
        handleStart = start;
      } else if (saysLost(result) || result == nvml::kNotFound) {
        // Just these results mark the GPU as failed. After any other error the handle stays empty
        // and the next refresh looks it up again.
        failure = "nvmlDeviceGetHandleByPciBusId_v2 gave " + nvmlResultText(result);
      }
    }
    if (handle) {
      sample = sampleGpu(connection->functions(), *handle, sensors.fans.size(), !thresholdsKnown);
      failure = sample->lost;
    }
    // Pairs with a begin that succeeded, so it stays inside this branch.
    connection->end();
  }
  // A GPU that no longer answers keeps NVML started no more.
  if (failure) connection->asleep(state->busId);
  if (sample && !failure) {
    const auto put = [&](const std::optional<std::size_t>& sensor, const GpuSample::Value& value) {
      // A value that was not answered leaves its reading as it was, and the size check keeps a
      // short list from being written past its end.
      if (sensor && *sensor < readings.size() && value.ok()) readings[*sensor] = value.value;
    };
    put(sensors.temperature, sample->temperature);
    for (std::size_t fan = 0; fan < sensors.fans.size() && fan < sample->fans.size(); ++fan) {
      put(sensors.fans[fan], sample->fans[fan]);
    }
    put(sensors.power, sample->power);
    put(sensors.energy, sample->energy);
    for (std::size_t clock = 0; clock < sensors.clocks.size(); ++clock) {
      put(sensors.clocks[clock], sample->clocks[clock]);
    }
    put(sensors.gpuLoad, sample->gpuLoad);
    put(sensors.memoryLoad, sample->memoryLoad);
    put(sensors.memoryUsed, sample->memoryUsed);
    put(sensors.memoryTotal, sample->memoryTotal);
    if (sample->reasons.ok()) {
      // Each alarm tests its own bit: a mask of 0x24 sets the alarms for 0x4 and 0x20 to 1 and the
      // rest to 0.
      const auto mask = static_cast<unsigned long long>(sample->reasons.value);
      for (const auto& [sensor, bit] : sensors.reasons) {
        if (sensor < readings.size()) readings[sensor] = (mask & bit) != 0 ? 1.0 : 0.0;
      }
    }
  }

  std::lock_guard<std::mutex> lock(state->mutex);
  // Reached also when NVML did not start. Were inCall left set, later refreshes would go on
  // repeating lastFresh.
  state->inCall = false;
  state->handle = handle;
  state->handleStart = handleStart;
  if (failure) {
    // A GPU fallen off the bus answers nothing until it is reset, after
    // which an initialize finds it again.
    state->failure = "the GPU does not answer: " + *failure;
    // Nothing from before the loss may pass for a current reading, and lastFresh below takes over
    // the cleared list.
    for (auto& reading : readings) reading.reset();
  }
  state->lastFresh = readings;
  if (sample && !failure) {
    if (sample->slowdown.ok()) state->slowdown = sample->slowdown.value;
    if (sample->shutdown.ok()) state->shutdown = sample->shutdown.value;
    // The limit is asked for at each refresh, so one no longer answered is dropped. The thresholds
    // above are kept instead, because they are not asked for again once known.
    state->powerLimit = sample->powerLimit.ok() ? std::optional(sample->powerLimit.value) : std::nullopt;
  }
}

}  // namespace rigwatch::linux_provider
