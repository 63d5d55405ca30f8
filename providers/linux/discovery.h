// Finding the hardware items of a machine: hwmon chips, the CPU, memory,
// batteries, and the thermal zones that no hwmon chip stands for.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_reader.h"
#include "sensor_item.h"
#include "sensors_config.h"
#include "on_kit.h"
#include "provider.h"

namespace rigwatch::linux_provider {

// Where sysfs and procfs are mounted: "/sys" and "/proc" on a live system,
// a fixture tree in tests.
struct Roots {
  std::string sysfs;
  std::string procfs;
};

constexpr std::size_t kLabelBytes = sizeof(SensorReading::label);
constexpr std::size_t kNameBytes = kHardwareNameCapacity;

// The items in the order the entry points number them: cpu, memory, hwmon
// chips by name, the NVIDIA GPUs of discoverNvidiaGpus, batteries by name,
// thermal zones. Names are unique. The configuration names, computes and
// hides the chips' channels.
std::vector<std::unique_ptr<Item>> discoverItems(const FileReader& files, const Roots& roots,
                                                 const SensorsConfig& config = {},
                                                 std::vector<std::unique_ptr<Item>> nvidiaGpus = {});

// The GPUs of sysfs's PCI devices that NVIDIA's driver holds, each read
// through NVML from the library at libraryPath (kDefaultNvmlLibrary,
// nvml_library.h), in PCI address order; every NVML call waits at most the
// budget. A tree without such a GPU loads nothing; a library that cannot be
// loaded, or NVML that does not start, gives one problem and no item.
Discovered discoverNvidiaGpus(const FileReader& files, const Roots& roots,
                              const std::string& libraryPath, std::chrono::milliseconds budget);

// A sysfs root that holds neither class/hwmon nor class/thermal gives no
// chip and no thermal zone, which looks like a machine without sensors (as
// the folder above a fixture's sys/ does): the problem says so, naming the
// root. Nullopt for a root that holds either.
std::optional<ConfigProblem> sysfsRootProblem(const FileReader& files, const Roots& roots);

// Discovery of each kind, for discoverItems and the tests.
std::unique_ptr<Item> discoverCpu(const FileReader& files, const Roots& roots);
std::unique_ptr<Item> discoverMemory(const FileReader& files, const Roots& roots);
// chipNames, where given, gets the name each chip gives itself ("acpitz").
std::vector<std::unique_ptr<Item>> discoverHwmonChips(const FileReader& files, const Roots& roots,
                                                      const SensorsConfig& config,
                                                      const std::optional<std::string>& cpuModel,
                                                      std::set<std::string>* chipNames = nullptr);
std::vector<std::unique_ptr<Item>> discoverBatteries(const FileReader& files, const Roots& roots);
// The zones that no chip of hwmonChipNames stands for.
std::unique_ptr<Item> discoverThermalZones(const FileReader& files, const Roots& roots,
                                           const std::set<std::string>& hwmonChipNames);

// Helpers the kinds share.
std::string lastPathPart(const std::string& path);
// path relative to base when it lies below it, else path itself.
std::string relativeTo(const std::string& path, const std::string& base);
// Whether a file that failed to read at discovery will never read: it is
// left out rather than reported as a sensor that never has a value.
bool isPermanentReadError(long result);
// The basename of the link target, when path is a link ("driver", "subsystem").
std::optional<std::string> linkName(const FileReader& files, const std::string& path);

}  // namespace rigwatch::linux_provider
