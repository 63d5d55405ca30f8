/*
 * Exports one entry, ordinal 564, which returns its argument plus one.
 */
#include "rigwatch/sensor_library.h"

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_564(uint32_t mode) {
  return static_cast<int32_t>(mode) + 1;
}
