// The seven entry points the addon binds by ordinal.
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "provider.h"
#include "rigwatch/sensor_library.h"
#include "sensors_config_files.h"

namespace {

using rigwatch::SensorReading;
using rigwatch::linux_provider::ConfigProblem;
using rigwatch::linux_provider::loadSensorsConfig;
using rigwatch::linux_provider::PosixFileReader;
using rigwatch::linux_provider::Provider;
using rigwatch::linux_provider::readBudgetFrom;
using rigwatch::linux_provider::Roots;

// Never destroyed: threads of the host may still call in while the process
// runs its exit handlers. Made in static storage as the library loads, so no
// call pays for a guarded first use, and the walk's calls find the provider
// at an address fixed when the library is loaded rather than through a
// pointer loaded first.
alignas(Provider) unsigned char instanceStorage[sizeof(Provider)];
Provider* const made = new (instanceStorage) Provider(std::make_unique<PosixFileReader>());

Provider& provider() { return *std::launder(reinterpret_cast<Provider*>(instanceStorage)); }

std::string fromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// A root that names no folder would leave the provider reading the other
// root alone and finding nothing, which looks like a machine without
// sensors; it is refused with its name instead.
std::optional<ConfigProblem> missingRoot(const PosixFileReader& files) {
  for (const char* variable : {"RIGWATCH_SYSFS_ROOT", "RIGWATCH_PROCFS_ROOT"}) {
    const std::string root = fromEnvironment(variable, "");
    if (!root.empty() && !files.isDirectory(root)) {
      return ConfigProblem{"", 0,
                           std::string(variable) + " names " + root + ", which is not a folder"};
    }
  }
  return std::nullopt;
}

int32_t initializeFromEnvironment() {
  const PosixFileReader files;
  if (auto problem = missingRoot(files)) return provider().refuse(std::move(*problem));
  return provider().initialize(
      {fromEnvironment("RIGWATCH_SYSFS_ROOT", "/sys"),
       fromEnvironment("RIGWATCH_PROCFS_ROOT", "/proc")},
      loadSensorsConfig(files, fromEnvironment("RIGWATCH_SENSORS_CONFIG", "")),
      readBudgetFrom(fromEnvironment("RIGWATCH_READ_BUDGET_MS", "")));
}

template <typename Call>
int32_t guarded(int32_t onFailure, Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace

// The mode is accepted whatever it holds: this provider has nothing to
// switch on or off.
RIGWATCH_PROVIDER_ENTRY int32_t ordinal_564(uint32_t /*mode*/) {
  return guarded(-1, initializeFromEnvironment);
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
