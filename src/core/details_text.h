// The sensor library's details text, read through its two-call size protocol.
#pragma once

#include <string>

#include "core/sensor_binding.h"

namespace rigwatch {

// Asks the library for the size of its details text, then for the text, and
// returns it up to its first NUL. Gives the empty text when the entry is not
// bound, the size is not positive or the buffer cannot be allocated; throws
// only std::bad_alloc, while the text is being copied.
std::string readDetailsText(const SensorApi& api);

}  // namespace rigwatch
