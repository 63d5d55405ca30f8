#include "chip_pattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace rigwatch::linux_provider {

namespace {

constexpr std::array<std::string_view, 4> kNumberedBuses = {"i2c", "spi", "hid", "scsi"};
constexpr std::array<std::string_view, 5> kPlainBuses = {"isa", "pci", "virtual", "acpi", "mdio"};
constexpr std::string_view kWildcard = "*";

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// A name cut at its last dashes into the prefix and the bus part.
struct Parts {
  std::string_view prefix;
  std::string_view bus;
  std::string_view busNumber;  // empty on a bus without numbers
  std::string_view address;
};

std::vector<std::string_view> dashSeparated(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dash = text.find('-');
    parts.push_back(text.substr(0, dash));
    if (dash == std::string_view::npos) return parts;
    text.remove_prefix(dash + 1);
  }
}

// The bus part is read from the end, where its shape is fixed, so that a
// prefix may have dashes of its own.
std::optional<Parts> busParts(std::string_view text) {
  const std::vector<std::string_view> parts = dashSeparated(text);
  const std::size_t n = parts.size();
  const auto prefixBefore = [&](std::string_view part) {
    return text.substr(0, static_cast<std::size_t>(part.data() - text.data()) - 1);
  };
  std::optional<Parts> found;
  if (n >= 3 && isOneOf(parts[n - 2], kPlainBuses)) {
    found = Parts{prefixBefore(parts[n - 2]), parts[n - 2], {}, parts[n - 1]};
  } else if (n >= 4 && isOneOf(parts[n - 3], kNumberedBuses)) {
    found = Parts{prefixBefore(parts[n - 3]), parts[n - 3], parts[n - 2], parts[n - 1]};
  }
  if (found && found->prefix.empty()) return std::nullopt;
  return found;
}

std::optional<unsigned> number(std::string_view text, int base) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ChipName> parseChipName(std::string_view name) {
  const std::optional<Parts> parts = busParts(name);
  if (!parts) return std::nullopt;
  std::optional<unsigned> busNumber = 0;
  if (!parts->busNumber.empty()) busNumber = number(parts->busNumber, 10);
  const std::optional<unsigned> address = number(parts->address, 16);
  if (!busNumber || !address) return std::nullopt;
  return ChipName{std::string(parts->prefix), std::string(parts->bus), *busNumber, *address};
}

std::optional<ChipPattern> parseChipPattern(std::string_view text) {
  // Read from the front, as libsensors reads it: the prefix ends at the
  // first dash, so "gpio-fan-isa-*" is no description, and a bus type is
  // named whole.
  ChipPattern pattern;
  if (text.substr(0, 2) == "*-") {
    text.remove_prefix(2);
  } else {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;  // "lm78", "*"
    pattern.prefix = std::string(text.substr(0, dash));
    text.remove_prefix(dash + 1);
  }
  if (text == kWildcard) return pattern;  // "lm78-*": any bus at any address

  const std::size_t busEnd = text.find('-');
  if (busEnd == std::string_view::npos) return std::nullopt;
  const std::string_view bus = text.substr(0, busEnd);
  const bool numbered = isOneOf(bus, kNumberedBuses);
  if (!numbered && !isOneOf(bus, kPlainBuses)) return std::nullopt;
  pattern.bus = std::string(bus);
  text.remove_prefix(busEnd + 1);

  if (numbered) {
    const std::size_t numberEnd = text.find('-');
    if (numberEnd == std::string_view::npos) return std::nullopt;  // "lm90-i2c-*"
    const std::string_view busNumber = text.substr(0, numberEnd);
    if (busNumber != kWildcard) {
      pattern.busNumber = number(busNumber, 10);
      if (!pattern.busNumber) return std::nullopt;
    }
    text.remove_prefix(numberEnd + 1);
  }
  if (text != kWildcard) {
    // The address is read as C reads a hexadecimal number, "0x" allowed.
    if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") text.remove_prefix(2);
    pattern.address = number(text, 16);
    if (!pattern.address) return std::nullopt;
  }
  return pattern;
}

bool fitsBesidesBusNumber(const ChipPattern& pattern, const ChipName& chip) {
  if (pattern.prefix && *pattern.prefix != chip.prefix) return false;
  if (!pattern.bus) return true;
  if (*pattern.bus != chip.bus) return false;
  return !pattern.address || *pattern.address == chip.address;
}

}  // namespace rigwatch::linux_provider
