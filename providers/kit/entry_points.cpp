// The seven entry points the addon binds by ordinal, for every provider
// built on the kit.
#include <memory>
#include <new>
#include <type_traits>

#include "file_reader.h"
#include "provider.h"
#include "provider_entry.h"
#include "rigwatch/sensor_library.h"

namespace {

using rigwatch::SensorReading;
using rigwatch::provider_kit::initializeFromEnvironment;
using rigwatch::provider_kit::kProviderName;
using rigwatch::provider_kit::PosixFileReader;
using rigwatch::provider_kit::Provider;

// Never destroyed: threads of the host may still call in while the process
// runs its exit handlers. Made in static storage as the library loads, so no
// call pays for a guarded first use, and the walk's calls find the provider
// at an address fixed when the library is loaded rather than through a
// pointer loaded first.
alignas(Provider) unsigned char instanceStorage[sizeof(Provider)];
Provider* const made =
    new (instanceStorage) Provider(kProviderName, std::make_unique<PosixFileReader>());

Provider& provider() { return *std::launder(reinterpret_cast<Provider*>(instanceStorage)); }

template <typename Call>
int32_t guarded(int32_t onFailure, Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace

// The mode is accepted whatever it holds: the kit's providers have nothing
// to switch on or off.
RIGWATCH_PROVIDER_ENTRY int32_t ordinal_564(uint32_t /*mode*/) {
  return guarded(-1, [] { return initializeFromEnvironment(provider()); });
}

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_712() {
  return guarded(0, [] {
    provider().shutdown();
    return 0;
  });
}

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_945(char* buffer, int32_t* size) {
  return guarded(0, [&] {
    provider().details(buffer, size);
    return 0;
  });
}

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_397() {
  return guarded(0, [] { return provider().hardwareCount(); });
}

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_268(int32_t hardwareIndex) {
  return guarded(0, [&] { return provider().updateHardware(hardwareIndex) ? 1 : 0; });
}

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_538(int32_t hardwareIndex, char* name, int32_t capacity) {
  return guarded(0, [&] { return provider().hardwareName(hardwareIndex, name, capacity) ? 1 : 0; });
}

RIGWATCH_PROVIDER_ENTRY int32_t ordinal_871(int32_t category, int32_t hardwareIndex,
                                            int32_t sensorIndex, SensorReading* reading) {
  return guarded(
      0, [&] { return provider().reading(category, hardwareIndex, sensorIndex, reading) ? 1 : 0; });
}

static_assert(std::is_same_v<decltype(&ordinal_564), rigwatch::InitializeFn>);
static_assert(std::is_same_v<decltype(&ordinal_712), rigwatch::ShutdownFn>);
static_assert(std::is_same_v<decltype(&ordinal_945), rigwatch::GetDetailsFn>);
static_assert(std::is_same_v<decltype(&ordinal_397), rigwatch::GetHardwareCountFn>);
static_assert(std::is_same_v<decltype(&ordinal_268), rigwatch::UpdateHardwareFn>);
static_assert(std::is_same_v<decltype(&ordinal_538), rigwatch::GetHardwareNameFn>);
static_assert(std::is_same_v<decltype(&ordinal_871), rigwatch::GetReadingFn>);
