// One NVIDIA GPU as an item: its readings through NVML, taken on the
// provider's refresh threads so that a call that does not return holds no
// caller, and never while its PCI device sleeps.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nvml_library.h"
#include "on_kit.h"
#include "sensor_item.h"

namespace rigwatch::linux_provider {

// Where each reading of a GPU is among its item's sensors; nullopt for one it
// does not have.
struct GpuSensors {
  std::optional<std::size_t> temperature;
  std::vector<std::size_t> fans;
  std::optional<std::size_t> power;
  std::optional<std::size_t> energy;
  std::array<std::optional<std::size_t>, 4> clocks;  // graphics, SM, memory, video
  std::optional<std::size_t> gpuLoad;
  std::optional<std::size_t> memoryLoad;
  std::optional<std::size_t> memoryUsed;
  std::optional<std::size_t> memoryTotal;
  std::vector<std::pair<std::size_t, unsigned long long>> reasons;  // sensor, reason bit
};

// What the GPU's sources share, the ones that replace a source left behind
// in a call included: its handle, the values of its last refresh that
// ended, and whether one is still in a call.
struct GpuState {
  std::mutex mutex;
  std::string busId;  // "0000:01:00.0", as NVML takes it
  std::optional<nvml::Device> handle;
  unsigned long handleStart = 0;  // the NVML start it is of (NvmlConnection::begin)
  bool inCall = false;
  Readings lastFresh;
  std::optional<std::string> failure;
  std::optional<double> slowdown;    // °C
  std::optional<double> shutdown;    // °C
  std::optional<double> powerLimit;  // W
};

class GpuSource final : public ItemSource {
 public:
  GpuSource(std::shared_ptr<NvmlConnection> connection, std::shared_ptr<GpuState> state,
            GpuSensors sensors, std::optional<DevicePower> power)
      : ItemSource({}, std::move(power)),
        connection(std::move(connection)),
        state(std::move(state)),
        sensors(std::move(sensors)) {}

  bool refreshesApart() const override { return slowFiles != nullptr; }
  std::unique_ptr<ItemSource> unopenedCopy() const override;
  Limits limits(const AnswerOf& answerOf, std::size_t sensor,
                std::vector<std::string>& unanswered) const override;
  std::optional<std::string> failure() const override;

 protected:
  void read(const FileReader& files, Readings& readings) override;
  void sleeping() override { connection->asleep(state->busId); }

 private:
  const std::shared_ptr<NvmlConnection> connection;
  const std::shared_ptr<GpuState> state;
  const GpuSensors sensors;
};

// What one look at a GPU through NVML gave: each value with the result of
// its call. A call the library lacks gives kFunctionNotFound.
struct GpuSample {
  struct Value {
    nvml::Return result = nvml::kFunctionNotFound;
    double value = 0;
    bool ok() const { return result == nvml::kSuccess; }
    // Whether the GPU has such a reading at all.
    bool offered() const {
      return result != nvml::kFunctionNotFound && result != nvml::kNotSupported &&
             result != nvml::kInvalidArgument;
    }
  };
  Value temperature;
  std::vector<Value> fans;
  Value power;
  Value energy;
  std::array<Value, 4> clocks;
  Value gpuLoad;
  Value memoryLoad;
  Value memoryUsed;
  Value memoryTotal;
  Value reasons;  // the mask
  Value slowdown;
  Value shutdown;
  Value powerLimit;
  // The first call that said the GPU is gone, and what it gave.
  std::optional<std::string> lost;
};

// fans: how many fans to read; nullopt asks the GPU (at discovery).
GpuSample sampleGpu(const NvmlLibrary& library, nvml::Device device,
                    std::optional<std::size_t> fans, bool withThresholds);

}  // namespace rigwatch::linux_provider
