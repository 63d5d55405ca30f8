#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "attribute_source.h"
#include "chip_naming.h"
#include "device_power.h"
#include "discovery.h"
#include "hwmon_attributes.h"
#include "text_values.h"
#include "unique_names.h"

namespace rigwatch::linux_provider {

namespace {

// Chips that measure the CPU package: their model is the CPU's.
constexpr std::array<std::string_view, 5> kCpuChips = {"coretemp", "k10temp", "k8temp", "zenpower",
                                                       "fam15h_power"};

// A device's parents are followed this far when looking for a bus we name.
constexpr int kMaxParentSteps = 8;

// Where a chip's device keeps its runtime power state, from the chip's folder.
constexpr const char kPowerStateFile[] = "device/power/runtime_status";

// Where a chip keeps its attributes: in its own folder, or (older drivers)
// in the folder of its device.
struct ChipFolder {
  std::string path;
  std::string prefix;  // "" or "device/", the way to it from the chip's folder
  std::optional<std::string> name;
};

bool hasSensorAttributes(const FileReader& files, const std::string& folder) {
  const std::vector<std::string> entries = files.listDirectory(folder);
  return std::any_of(entries.begin(), entries.end(), [](const std::string& entry) {
    return classifyHwmonAttribute(entry).has_value();
  });
}

ChipFolder chipFolder(const FileReader& files, const std::string& classPath) {
  const std::string devicePath = classPath + "/device";
  if (auto name = readAttributeText(files, classPath + "/name")) return {classPath, "", name};
  if (auto name = readAttributeText(files, devicePath + "/name")) {
    return {devicePath, "device/", name};
  }
  if (!hasSensorAttributes(files, classPath) && hasSensorAttributes(files, devicePath)) {
    return {devicePath, "device/", std::nullopt};
  }
  return {classPath, "", std::nullopt};
}

// "isa-0000", "pci-00c3", ...: the first of the device and its parents that
// sits on a bus we name; "virtual-0" when there is none.
std::string chipBus(const FileReader& files, std::optional<std::string> device) {
  for (int step = 0; device && step < kMaxParentSteps; ++step) {
    std::optional<std::string> subsystem = linkName(files, *device + "/subsystem");
    if (!subsystem) subsystem = linkName(files, *device + "/bus");
    if (auto bus = busAddress(subsystem, lastPathPart(*device))) return *bus;
    device = files.resolvePath(*device + "/device");
  }
  return std::string(kVirtualBus);
}

std::optional<std::string> joinedText(std::optional<std::string> first,
                                      std::optional<std::string> second) {
  if (first && first->empty()) first.reset();
  if (second && second->empty()) second.reset();
  if (first && second) return *first + " " + *second;
  return first ? first : second;
}

std::optional<std::string> chipModel(const FileReader& files, const Roots& roots,
                                     const std::string& chipName, const std::string& bus,
                                     const std::optional<std::string>& device,
                                     const std::optional<std::string>& cpuModel) {
  if (std::find(kCpuChips.begin(), kCpuChips.end(), chipName) != kCpuChips.end()) return cpuModel;
  if (chipName == "nvme" && device) {
    for (const std::string& controller : files.listDirectory(*device + "/nvme")) {
      if (auto model = readAttributeText(files, *device + "/nvme/" + controller + "/model")) {
        if (!model->empty()) return model;
      }
    }
    return std::nullopt;
  }
  // Super-I/O and embedded-controller chips sit on the ISA bus and watch
  // the whole board.
  if (bus.compare(0, 4, "isa-") == 0) {
    const std::string dmi = roots.sysfs + "/class/dmi/id/";
    return joinedText(readAttributeText(files, dmi + "board_vendor"),
                      readAttributeText(files, dmi + "board_name"));
  }
  return std::nullopt;
}

std::string capitalized(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
  return word;
}

// Alarms and faults are named after their channel: "Core 0 Crit Alarm".
std::string readingSuffix(const HwmonAttribute& attribute) {
  switch (attribute.role) {
    case AttributeRole::kAlarm:
      return attribute.limit.empty() ? " Alarm" : " " + capitalized(attribute.limit) + " Alarm";
    case AttributeRole::kFault:
      return " Fault";
    default:
      return "";
  }
}

int roleOrder(AttributeRole role) {
  switch (role) {
    case AttributeRole::kMeasurement:
    case AttributeRole::kAverage:
      return 0;
    case AttributeRole::kAlarm:
      return 1;
    case AttributeRole::kFault:
      return 2;
  }
  return 3;
}

struct FoundAttribute {
  std::string file;
  HwmonAttribute attribute;
};

// The attributes of a chip that carry readings, in slot order: by type,
// channel, then the measurement before its alarms and fault. A channel's
// _average stands in only where it has no _input. Channels the
// configuration ignores are left out.
std::vector<FoundAttribute> chipAttributes(const std::vector<std::string>& entries,
                                           const ChipSettings& settings) {
  std::vector<FoundAttribute> found;
  for (const std::string& entry : entries) {
    auto attribute = classifyHwmonAttribute(entry);
    if (attribute && settings.ignored.count(channelName(*attribute)) == 0) {
      found.push_back({entry, *attribute});
    }
  }
  const auto key = [](const FoundAttribute& a) {
    return std::make_tuple(a.attribute.typeOrder, a.attribute.channel, roleOrder(a.attribute.role),
                           a.attribute.limit, a.attribute.role);
  };
  std::sort(found.begin(), found.end(),
            [&](const FoundAttribute& a, const FoundAttribute& b) { return key(a) < key(b); });

  std::vector<FoundAttribute> kept;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const HwmonAttribute& attribute = found[i].attribute;
    if (attribute.role == AttributeRole::kAverage && !kept.empty()) {
      const HwmonAttribute& previous = kept.back().attribute;
      if (previous.role == AttributeRole::kMeasurement && previous.type == attribute.type &&
          previous.channel == attribute.channel) {
        continue;
      }
    }
    kept.push_back(found[i]);
  }
  return kept;
}

// A channel's limit files ("temp1_crit" as "crit") among the chip's entries.
std::map<std::string, std::string> channelLimits(const std::vector<std::string>& entries,
                                                 const std::string& folder,
                                                 const std::string& channel) {
  std::map<std::string, std::string> limits;
  const std::string prefix = channel + "_";
  for (const std::string& entry : entries) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string suffix = entry.substr(prefix.size());
    if (isLimitSuffix(suffix)) limits[suffix] = folder + "/" + entry;
  }
  return limits;
}

// The name of I2C adapter i2c-N, which the configuration's bus statements
// match instead of bus numbers.
std::optional<std::string> i2cAdapterName(const FileReader& files, const Roots& roots, int bus) {
  const std::string adapter = "/i2c-" + std::to_string(bus) + "/name";
  if (auto name = readAttributeText(files, roots.sysfs + "/class/i2c-adapter" + adapter)) {
    return name;
  }
  return readAttributeText(files, roots.sysfs + "/bus/i2c/devices" + adapter);
}

struct Chip {
  ItemInfo info;
  std::vector<AttributeFile> files;
  std::string folder;
  std::map<std::string, std::shared_ptr<const ComputeFormula>> formulas;
  std::optional<DevicePower> power;
  std::string realPath;
  std::string chipName;  // as the chip names itself, without its bus
};

// Each measurement of a channel with a fault file gets that file's index,
// both in the chip's files and among its sensors, whose indices are the same:
// while the fault is on, the measurement is not to be trusted, and the
// refresh publishes none.
void linkFaults(const std::vector<FoundAttribute>& readable, Chip& chip) {
  std::map<std::string, std::size_t> faultOf;
  for (std::size_t index = 0; index < readable.size(); ++index) {
    const HwmonAttribute& attribute = readable[index].attribute;
    if (attribute.role == AttributeRole::kFault) faultOf[channelName(attribute)] = index;
  }
  if (faultOf.empty()) return;
  for (std::size_t index = 0; index < readable.size(); ++index) {
    const HwmonAttribute& attribute = readable[index].attribute;
    if (attribute.role != AttributeRole::kMeasurement &&
        attribute.role != AttributeRole::kAverage) {
      continue;
    }
    if (const auto fault = faultOf.find(channelName(attribute)); fault != faultOf.end()) {
      chip.files[index].faultFile = fault->second;
      chip.info.sensors[index].faultSensor = fault->second;
    }
  }
}

// The reading of a chip whose device sleeps, so that a snapshot says so by
// itself rather than with an item of no readings, which a read that failed
// also gives.
Sensor suspendedSensor() {
  Sensor sensor;
  sensor.category = kOther;
  sensor.label = "Suspended";
  sensor.unit = "Yes/No";
  sensor.source = kPowerStateFile;
  return sensor;
}

std::optional<Chip> discoverChip(const FileReader& files, const Roots& roots,
                                 const SensorsConfig& config, const std::string& classPath,
                                 const std::optional<std::string>& cpuModel) {
  const ChipFolder folder = chipFolder(files, classPath);
  const std::optional<std::string> device = files.resolvePath(classPath + "/device");
  const std::optional<std::string> driver =
      device ? linkName(files, *device + "/driver") : std::nullopt;

  const std::string bus = chipBus(files, device);
  std::string chipName = folder.name ? fieldSafeText(*folder.name, kNameBytes) : "";
  if (chipName.empty()) chipName = driver ? fieldSafeText(*driver, kNameBytes) : "hwmon";

  Chip chip;
  chip.realPath = files.resolvePath(classPath).value_or(classPath);
  chip.chipName = chipName;
  chip.info.name = withSuffix(chipName, "-" + bus, kNameBytes - 1);
  ChipSettings settings = config.settingsFor(
      chipName + "-" + bus, [&](int number) { return i2cAdapterName(files, roots, number); });
  chip.info.model = chipModel(files, roots, chipName, bus, device, cpuModel);
  if (chip.info.model) chip.info.model = fieldSafeText(*chip.info.model, kLabelBytes);
  chip.info.driver = driver;
  chip.info.source = classPath;

  // A sleeping device wakes when one of its files is opened: its folder is
  // listed, but nothing in it is opened until a refresh finds it awake, so
  // its labels are the configuration's or the channels' own.
  const std::optional<std::string> powerState =
      files.resolvePath(classPath + "/" + kPowerStateFile);
  const bool asleep =
      powerState && saysSuspended(readAttributeText(files, *powerState).value_or(""));

  // Channel labels first, made unique among the channels, so that the
  // alarms derived from them are unique too.
  const std::vector<std::string> entries = files.listDirectory(folder.path);
  std::vector<FoundAttribute> attributes = chipAttributes(entries, settings);
  std::vector<std::string> channels;
  std::vector<std::string> channelLabels;
  std::map<std::string, std::size_t> channelIndex;
  std::vector<FoundAttribute> readable;
  for (const FoundAttribute& found : attributes) {
    const std::string path = folder.path + "/" + found.file;
    // Asleep, a file that could never be read is told by its kind alone:
    // a folder or a dangling link in its place.
    const long result = asleep ? (!files.resolvePath(path)  ? -ENOENT
                                  : files.isDirectory(path) ? -EISDIR
                                                            : 0)
                               : files.checkReadable(path);
    if (result < 0 && isPermanentReadError(result)) continue;
    readable.push_back(found);
    const std::string channel = channelName(found.attribute);
    if (channelIndex.count(channel) != 0) continue;
    channelIndex[channel] = channels.size();
    channels.push_back(channel);
    std::string label;
    // The configuration's label wins over the driver's, as in `sensors`,
    // and is kept as its quotes have it, blanks included.
    if (const auto configured = settings.labels.find(channel);
        configured != settings.labels.end()) {
      label = cutAtCharacter(repairedUtf8(configured->second), kLabelBytes - 1);
    } else if (auto text = asleep
                               ? std::nullopt
                               : readAttributeText(files, folder.path + "/" + channel + "_label")) {
      label = fieldSafeText(*text, kLabelBytes);
    }
    channelLabels.push_back(label.empty() ? channel : label);
  }
  makeUnique(channelLabels, channels, kLabelBytes - 1);

  std::vector<std::string> labels;
  for (const FoundAttribute& found : readable) {
    const HwmonAttribute& attribute = found.attribute;
    const std::string& channelLabel = channelLabels[channelIndex[channelName(attribute)]];
    labels.push_back(withSuffix(channelLabel, readingSuffix(attribute), kLabelBytes - 1));

    Sensor sensor;
    sensor.category = attribute.category;
    sensor.unit = attribute.unit;
    sensor.source = folder.prefix + found.file;
    sensor.channel = channelName(attribute);
    chip.info.sensors.push_back(std::move(sensor));

    AttributeFile file;
    file.path = folder.path + "/" + found.file;
    file.multiplier = attribute.multiplier;
    file.divisor = attribute.divisor;
    if (attribute.role == AttributeRole::kAlarm || attribute.role == AttributeRole::kFault) {
      file.kind = AttributeFile::Kind::kOnOff;
    } else {
      if (attribute.category == kTemperature) file.kind = AttributeFile::Kind::kTemperature;
      const std::string channel = channelName(attribute);
      if (const auto formula = settings.computes.find(channel);
          attribute.computable && formula != settings.computes.end()) {
        file.compute = formula->second;
      }
      file.limits = channelLimits(entries, folder.path, channel);
    }
    chip.files.push_back(std::move(file));
  }
  if (chip.files.empty()) return std::nullopt;
  linkFaults(readable, chip);
  if (powerState) {
    chip.power.emplace(*powerState, chip.info.sensors.size());
    chip.info.sensors.push_back(suspendedSensor());
    labels.push_back(chip.info.sensors.back().label);
  }
  chip.folder = folder.path;
  chip.formulas = std::move(settings.computes);
  makeUnique(labels, {}, kLabelBytes - 1);
  for (std::size_t i = 0; i < labels.size(); ++i) chip.info.sensors[i].label = labels[i];
  return chip;
}

}  // namespace

std::vector<std::unique_ptr<Item>> discoverHwmonChips(const FileReader& files, const Roots& roots,
                                                      const SensorsConfig& config,
                                                      const std::optional<std::string>& cpuModel,
                                                      std::set<std::string>* chipNames) {
  const std::string classFolder = roots.sysfs + "/class/hwmon";
  std::vector<Chip> chips;
  for (const std::string& entry : files.listDirectory(classFolder)) {
    if (auto chip = discoverChip(files, roots, config, classFolder + "/" + entry, cpuModel)) {
      chips.push_back(std::move(*chip));
    }
  }
  // By name, and by the device path where names meet, so the order (and the
  // suffix that tells equal names apart) does not follow the hwmonN numbers.
  std::sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) {
    return std::tie(a.info.name, a.realPath) < std::tie(b.info.name, b.realPath);
  });
  std::vector<std::unique_ptr<Item>> items;
  for (Chip& chip : chips) {
    if (chipNames != nullptr) chipNames->insert(chip.chipName);
    items.push_back(std::make_unique<Item>(
        std::move(chip.info),
        std::make_unique<AttributeSource>(std::move(chip.files), std::move(chip.folder),
                                          std::move(chip.formulas), std::move(chip.power))));
  }
  return items;
}

}  // namespace rigwatch::linux_provider
