// What a provider built on the kit defines, once: its name and its
// initialize, as the host calls it through the entry points
// (entry_points.cpp).
#pragma once

#include <cstdint>

#include "provider.h"

namespace rigwatch::provider_kit {

// The name the details give the provider ("rigwatch-linux").
extern const char kProviderName[];

// The initialize entry, on the library's one Provider: it reads its
// settings (roots, configuration, the read budget) from the process's
// environment, where the host's tests and users put them. 0 on success.
int32_t initializeFromEnvironment(Provider& provider);

}  // namespace rigwatch::provider_kit
