// Hardware names for hwmon chips in the form `sensors` prints them
// ("coretemp-isa-0000", "nvme-pci-0100", "acpitz-acpi-0"): the chip's name,
// then the bus and address of the device it belongs to. Never the hwmonN
// number, which follows the order in which modules were loaded.
#pragma once

#include "on_kit.h"

#include <optional>
#include <string>
#include <string_view>

namespace rigwatch::linux_provider {

// The bus part for a device of the given subsystem ("pci", "platform", ...;
// nullopt when the device has no subsystem link) and name (the last part of
// its sysfs path): "pci-00c3", "isa-0290", "i2c-1-2d", "acpi-0". nullopt when
// the subsystem is not a bus we name; the caller then looks at the device's
// own parent device, and names the chip "virtual-0" when none fits.
std::optional<std::string> busAddress(std::optional<std::string_view> subsystem,
                                      std::string_view deviceName);

constexpr std::string_view kVirtualBus = "virtual-0";

}  // namespace rigwatch::linux_provider
