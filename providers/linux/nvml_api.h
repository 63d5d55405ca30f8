// The part of NVIDIA's management library (NVML) that the GPU items use,
// declared here from NVIDIA's published NVML API reference: the provider
// loads libnvidia-ml.so.1 at run time and needs none of NVIDIA's headers or
// libraries to build. Every value below is the one the reference gives for
// the name in its comment.
#pragma once

#include <cstdint>

namespace rigwatch::linux_provider::nvml {

// nvmlReturn_t, an int-sized enum.
using Return = int;
constexpr Return kSuccess = 0;            // NVML_SUCCESS
constexpr Return kUninitialized = 1;      // NVML_ERROR_UNINITIALIZED
constexpr Return kInvalidArgument = 2;    // NVML_ERROR_INVALID_ARGUMENT
constexpr Return kNotSupported = 3;       // NVML_ERROR_NOT_SUPPORTED
constexpr Return kNotFound = 6;           // NVML_ERROR_NOT_FOUND
constexpr Return kDriverNotLoaded = 9;    // NVML_ERROR_DRIVER_NOT_LOADED
constexpr Return kFunctionNotFound = 13;  // NVML_ERROR_FUNCTION_NOT_FOUND
constexpr Return kGpuIsLost = 15;         // NVML_ERROR_GPU_IS_LOST
constexpr Return kResetRequired = 16;     // NVML_ERROR_RESET_REQUIRED

// nvmlDevice_t: an opaque handle.
using Device = struct DeviceOpaque*;

// nvmlTemperatureSensors_t
constexpr unsigned kTemperatureGpu = 0;  // NVML_TEMPERATURE_GPU
// nvmlTemperatureThresholds_t
constexpr unsigned kThresholdShutdown = 0;  // NVML_TEMPERATURE_THRESHOLD_SHUTDOWN
constexpr unsigned kThresholdSlowdown = 1;  // NVML_TEMPERATURE_THRESHOLD_SLOWDOWN
// nvmlClockType_t
constexpr unsigned kClockGraphics = 0;  // NVML_CLOCK_GRAPHICS
constexpr unsigned kClockSm = 1;        // NVML_CLOCK_SM
constexpr unsigned kClockMemory = 2;    // NVML_CLOCK_MEM
constexpr unsigned kClockVideo = 3;     // NVML_CLOCK_VIDEO

// nvmlClocksEventReasons (formerly nvmlClocksThrottleReasons): the bits of
// the mask nvmlDeviceGetCurrentClocksEventReasons gives that mean the GPU is
// held back.
constexpr unsigned long long kReasonSwPowerCap = 0x4;            // nvmlClocksEventReasonSwPowerCap
constexpr unsigned long long kReasonHwSlowdown = 0x8;            // nvmlClocksThrottleReasonHwSlowdown
constexpr unsigned long long kReasonSwThermalSlowdown = 0x20;    // nvmlClocksEventReasonSwThermalSlowdown
constexpr unsigned long long kReasonHwThermalSlowdown = 0x40;    // nvmlClocksThrottleReasonHwThermalSlowdown
constexpr unsigned long long kReasonHwPowerBrakeSlowdown = 0x80; // nvmlClocksThrottleReasonHwPowerBrakeSlowdown

// nvmlMemory_t, in bytes.
struct Memory {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
};

// nvmlUtilization_t, in percent.
struct Utilization {
  unsigned int gpu;
  unsigned int memory;
};

// NVML_DEVICE_NAME_V2_BUFFER_SIZE: what nvmlDeviceGetName fills at most.
constexpr unsigned kDeviceNameBufferSize = 96;

// The functions, by their exported names.
using InitFunction = Return (*)();                      // nvmlInit_v2
using ShutdownFunction = Return (*)();                  // nvmlShutdown
using HandleByPciBusIdFunction = Return (*)(const char*, Device*);  // nvmlDeviceGetHandleByPciBusId_v2
using NameFunction = Return (*)(Device, char*, unsigned int);  // nvmlDeviceGetName
using TemperatureFunction = Return (*)(Device, unsigned, unsigned int*);  // nvmlDeviceGetTemperature
using ThresholdFunction = Return (*)(Device, unsigned, unsigned int*);  // nvmlDeviceGetTemperatureThreshold
using CountFunction = Return (*)(Device, unsigned int*);  // nvmlDeviceGetNumFans
using FanSpeedFunction = Return (*)(Device, unsigned int, unsigned int*);  // nvmlDeviceGetFanSpeed_v2
using UnsignedFunction = Return (*)(Device, unsigned int*);  // nvmlDeviceGetPowerUsage, nvmlDeviceGetEnforcedPowerLimit, nvmlDeviceGetFanSpeed
using CounterFunction = Return (*)(Device, unsigned long long*);  // nvmlDeviceGetTotalEnergyConsumption, nvmlDeviceGetCurrentClocksEventReasons
using ClockFunction = Return (*)(Device, unsigned, unsigned int*);  // nvmlDeviceGetClockInfo
using UtilizationFunction = Return (*)(Device, Utilization*);  // nvmlDeviceGetUtilizationRates
using MemoryFunction = Return (*)(Device, Memory*);  // nvmlDeviceGetMemoryInfo

}  // namespace rigwatch::linux_provider::nvml
