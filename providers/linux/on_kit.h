// The Linux provider is built on the provider kit (providers/kit): the
// kit's names are used here as this provider's own.
#pragma once

namespace rigwatch::provider_kit {}

namespace rigwatch::linux_provider {
using namespace provider_kit;
}  // namespace rigwatch::linux_provider
