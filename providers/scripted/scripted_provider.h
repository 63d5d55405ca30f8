// The scripted provider's seven entries, behind the exported ordinals: each
// answers from the scenario that the last initialize published and logs the
// call. Callable from any thread at any time, before initialize and after
// shutdown included; nothing throws out of them.
#pragma once

#include <cstdint>

#include "rigwatch/sensor_library.h"

namespace rigwatch::scripted {

// initialize's results when the scenario itself cannot be used; the
// scenario's own results may use any value.
constexpr int32_t kScenarioUnreadable = -1;
constexpr int32_t kScenarioInvalid = -2;
constexpr int32_t kProviderFailure = -3;

int32_t initialize(uint32_t mode);
int32_t shutdown();
int32_t getDetails(char* buffer, int32_t* size);
int32_t getHardwareCount();
int32_t updateHardware(int32_t hardwareIndex);
int32_t getHardwareName(int32_t hardwareIndex, char* name, int32_t capacity);
int32_t getReading(int32_t category, int32_t hardwareIndex, int32_t sensorIndex,
                   SensorReading* reading);

}  // namespace rigwatch::scripted
