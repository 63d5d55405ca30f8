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

// The wildcard is nullopt; so is a number that does not read, and *valid
// tells which of the two it was.
std::optional<unsigned> numberOrWildcard(std::string_view text, int base, bool* valid) {
  if (text == kWildcard) return std::nullopt;
  const std::optional<unsigned> value = number(text, base);
  if (!value) *valid = false;
  return value;
}

std::optional<std::string> prefixOrWildcard(std::string_view text) {
  if (text == kWildcard) return std::nullopt;
  return std::string(text);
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
  if (text.empty()) return std::nullopt;
  if (const std::optional<Parts> parts = busParts(text)) {
    bool valid = true;
    ChipPattern pattern{prefixOrWildcard(parts->prefix), std::string(parts->bus), std::nullopt,
                        numberOrWildcard(parts->address, 16, &valid)};
    if (!parts->busNumber.empty())
      pattern.busNumber = numberOrWildcard(parts->busNumber, 10, &valid);
    if (!valid) return std::nullopt;
    return pattern;
  }
  // No bus: "lm78-*" or a bare "lm78", any bus at any address. "lm78-isa"
  // and "lm78-i2c-*" lack a part of their bus and are no description.
  const std::size_t lastDash = text.rfind('-');
  if (lastDash == std::string_view::npos) return ChipPattern{prefixOrWildcard(text), {}, {}, {}};
  const std::string_view prefix = text.substr(0, lastDash);
  const std::string_view beforeLast = dashSeparated(prefix).back();
  if (text.substr(lastDash + 1) != kWildcard || prefix.empty() ||
      isOneOf(beforeLast, kPlainBuses) || isOneOf(beforeLast, kNumberedBuses)) {
    return std::nullopt;
  }
  return ChipPattern{prefixOrWildcard(prefix), {}, {}, {}};
}

bool fitsBesidesI2cBusNumber(const ChipPattern& pattern, const ChipName& chip) {
  if (pattern.prefix && *pattern.prefix != chip.prefix) return false;
  if (!pattern.bus) return true;
  if (*pattern.bus != chip.bus) return false;
  if (pattern.busNumber && chip.bus != kI2cBus && *pattern.busNumber != chip.busNumber) {
    return false;
  }
  return !pattern.address || *pattern.address == chip.address;
}

}  // namespace rigwatch::linux_provider
