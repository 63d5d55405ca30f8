// What an initialize of the Linux provider discovers: hwmon chips, the CPU,
// memory, batteries and thermal zones under the given roots, named,
// computed and hidden as the lm-sensors configuration says.
#pragma once

#include <cstdint>
#include <string>

#include "discovery.h"
#include "nvml_library.h"
#include "on_kit.h"
#include "provider.h"
#include "provider_entry.h"
#include "read_budget.h"
#include "sensors_config.h"

namespace rigwatch::linux_provider {

// The Linux provider's initialize on a Provider of its own, for the tests
// and the benchmark (the library's entry points initialize from the
// environment). 0 on success; what is wrong with the configuration or the roots goes into
// the details.
// nvmlLibrary: where NVIDIA's management library is (kDefaultNvmlLibrary).
int32_t initializeLinux(Provider& provider, const Roots& roots, const SensorsConfig& config = {},
                        const ReadBudget& budget = {},
                        const std::string& nvmlLibrary = kDefaultNvmlLibrary);

}  // namespace rigwatch::linux_provider
