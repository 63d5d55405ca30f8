// Chip names as `sensors` prints them ("lm90-i2c-3-4c") and the chip
// descriptions of a configuration that select them ("lm90-i2c-*-4c",
// "lm90-*", "*-isa-0290").
#pragma once

#include "on_kit.h"

#include <optional>
#include <string>
#include <string_view>

namespace rigwatch::linux_provider {

constexpr std::string_view kI2cBus = "i2c";

struct ChipName {
  std::string prefix;      // "lm90"
  std::string bus;         // "i2c", "isa", "pci", ...
  unsigned busNumber = 0;  // on a bus that has numbers: i2c, spi, hid, scsi
  unsigned address = 0;
};

// nullopt unless the name ends in a bus we know with its numbers.
std::optional<ChipName> parseChipName(std::string_view name);

// nullopt stands for the wildcard, and a bus of nullopt for any bus at any
// address.
struct ChipPattern {
  std::optional<std::string> prefix;
  std::optional<std::string> bus;
  std::optional<unsigned> busNumber;  // also nullopt on a bus without numbers
  std::optional<unsigned> address;
};

// nullopt for text that libsensors does not take for a chip description
// either: "lm78" and "*" (no bus part), "gpio-fan-isa-*" (a dash in the
// prefix), "lm90-i2c-*" (no address).
std::optional<ChipPattern> parseChipPattern(std::string_view text);

// Whether the chip fits the pattern in all but a bus number: that one names
// a bus statement of the configuration, not the chip's bus.
bool fitsBesidesBusNumber(const ChipPattern& pattern, const ChipName& chip);

}  // namespace rigwatch::linux_provider
