/*
 * Turns environment variables into the settings of one initialize and supplies the discovery it
 * runs. initializeFromEnvironment refuses a root that names no folder, then hands roots, sensor
 * configuration, read budget and NVML path to initializeLinux. That gives the provider a callback
 * which gathers items and problems side by side, so a problem is reported along with what was
 * found instead of ending the discovery.
 */
#include "linux_provider.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "file_reader.h"
#include "provider_entry.h"
#include "sensors_config_files.h"

namespace rigwatch::linux_provider {

int32_t initializeLinux(Provider& provider, const Roots& roots, const SensorsConfig& config,
                        const ReadBudget& budget, const std::string& nvmlLibrary) {
  return provider.initialize(
      [&](const FileReader& files) {
        // The GPUs come first because discoverItems takes their items over. Only gpus.items is
        // moved from, so gpus.problems is still whole when it is appended below.
        Discovered gpus = discoverNvidiaGpus(files, roots, nvmlLibrary, budget.limit);
        Discovered found;
        found.items = discoverItems(files, roots, config, std::move(gpus.items));
        found.problems = config.problems();
        found.problems.insert(found.problems.end(), gpus.problems.begin(), gpus.problems.end());
        if (auto problem = sysfsRootProblem(files, roots)) found.problems.push_back(*problem);
        return found;
      },
      budget);
}

namespace {

std::string fromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as unset. The result is a copy, so it does not depend on the
  // buffer getenv points into.
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// A root that names no folder would leave the provider reading the other
// root alone and finding nothing, which looks like a machine without
// sensors; it is refused with its name instead.
std::optional<ConfigProblem> missingRoot(const FileReader& files) {
  for (const char* variable : {"RIGWATCH_SYSFS_ROOT", "RIGWATCH_PROCFS_ROOT"}) {
    const std::string root = fromEnvironment(variable, "");
    // An unset variable is skipped, so the default folders are not checked here. With two bad
    // roots only the sysfs one is named.
    if (!root.empty() && !files.isDirectory(root)) {
      return ConfigProblem{"", 0,
                           std::string(variable) + " names " + root + ", which is not a folder"};
    }
  }
  return std::nullopt;
}

}  // namespace

}  // namespace rigwatch::linux_provider

namespace rigwatch::provider_kit {

const char kProviderName[] = "rigwatch-linux";

int32_t initializeFromEnvironment(Provider& provider) {
  using namespace linux_provider;
  const PosixFileReader files;
  if (auto problem = missingRoot(files)) return provider.refuse(std::move(*problem));
  return initializeLinux(provider,
                         {fromEnvironment("RIGWATCH_SYSFS_ROOT", "/sys"),
                          fromEnvironment("RIGWATCH_PROCFS_ROOT", "/proc")},
                         loadSensorsConfig(files, fromEnvironment("RIGWATCH_SENSORS_CONFIG", "")),
                         readBudgetFrom(fromEnvironment("RIGWATCH_READ_BUDGET_MS", "")),
                         fromEnvironment("RIGWATCH_NVML_LIBRARY", kDefaultNvmlLibrary));
}

}  // namespace rigwatch::provider_kit
