// The status snapshot: every reading the sensor library offers, folded into
// one JSON document keyed by hardware name and sensor label.
#pragma once

#include <string>

#include "core/key_decoding.h"
#include "core/sensor_binding.h"

namespace rigwatch {

// Walks every hardware item and sensor slot through api and returns the
// document as compact JSON text ("null" when the library reports no item).
// Throws std::runtime_error when an entry the walk needs is not bound,
// nlohmann::json::type_error (316) when a name or label is not valid UTF-8
// and nonUtf8 rejects such keys, and std::bad_alloc when memory runs out;
// the caller rejects with what().
std::string takeSnapshot(const SensorApi& api, const NonUtf8Keys& nonUtf8 = {});

}  // namespace rigwatch
