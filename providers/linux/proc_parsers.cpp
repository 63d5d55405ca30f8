#include "proc_parsers.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "text_values.h"

namespace rigwatch::linux_provider {

namespace {

// Visits each line of text.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Takes the next word, blank-separated, off the front of rest; empty at the
// end. One word at a time, so a line is never split further than it is read.
std::string_view nextWord(std::string_view& rest) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  while (start < rest.size() && isBlank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  const std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

// Decimal digits only, as from_chars takes them, but without its call: a
// refresh parses a hundred and more of these on a large machine.
std::optional<uint64_t> parseUnsigned(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The "cpu" columns in order: user, nice, system, idle, iowait, irq,
// softirq, steal, guest, guest_nice. Guest time is already counted in user
// and nice, so it is left out of the total.
constexpr std::size_t kIdleColumn = 3;
constexpr std::size_t kIowaitColumn = 4;
constexpr std::size_t kCountedColumns = 8;
// A line with fewer is not a CPU's: user, nice, system and idle at least.
constexpr std::size_t kLeastColumns = 4;

// "key : value" of /proc/cpuinfo.
std::pair<std::string_view, std::string_view> cpuInfoField(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {trimmed(line), {}};
  return {trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
}

// Model texts by architecture: x86 "model name", arm64 none per core but
// sometimes "Hardware", POWER "cpu", MIPS and others "cpu model".
constexpr std::array<std::string_view, 4> kModelKeys = {"model name", "cpu model", "Hardware",
                                                        "cpu"};

}  // namespace

std::map<int, CpuTimes> parseProcStat(std::string_view text) {
  std::map<int, CpuTimes> cpus;
  forEachLine(text, [&](std::string_view line) {
    // Only "cpu" lines are read past their name; the others include "intr",
    // which has thousands of numbers on a large machine.
    std::string_view rest = line;
    const std::string_view name = nextWord(rest);
    if (name.substr(0, 3) != "cpu") return;
    int cpu = kAllCpus;
    const std::string_view number = name.substr(3);
    if (!number.empty()) {
      const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), cpu);
      if (error != std::errc() || stop != number.data() + number.size() || cpu < 0) return;
    }
    CpuTimes times;
    std::size_t columns = 0;
    for (std::string_view field; columns < kCountedColumns && !(field = nextWord(rest)).empty();
         ++columns) {
      const std::optional<uint64_t> ticks = parseUnsigned(field);
      if (!ticks) return;
      times.total += *ticks;
      if (columns != kIdleColumn && columns != kIowaitColumn) times.busy += *ticks;
    }
    if (columns < kLeastColumns) return;
    cpus[cpu] = times;
  });
  return cpus;
}

double loadPercent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total || after.busy < before.busy) return 0.0;
  const double busy = static_cast<double>(after.busy - before.busy);
  const double total = static_cast<double>(after.total - before.total);
  return busy >= total ? 100.0 : 100.0 * busy / total;
}

CpuInfo parseCpuInfo(std::string_view text) {
  CpuInfo info;
  std::optional<int> processor;
  std::size_t modelRank = kModelKeys.size();
  forEachLine(text, [&](std::string_view line) {
    const auto [key, value] = cpuInfoField(line);
    if (key == "processor") {
      processor = parseInteger(value).value_or(-1);
    } else if (key == "cpu MHz" && processor && *processor >= 0) {
      double mhz = 0;
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), mhz);
      if (error == std::errc() && stop == value.data() + value.size()) {
        info.clockMhz[*processor] = mhz;
      }
    } else if (!value.empty()) {
      for (std::size_t rank = 0; rank < modelRank; ++rank) {
        if (key == kModelKeys[rank]) {
          info.model = std::string(value);
          modelRank = rank;
          break;
        }
      }
    }
  });
  return info;
}

std::vector<std::optional<uint64_t>> parseMemInfo(std::string_view text,
                                                  std::initializer_list<std::string_view> wanted) {
  std::vector<std::optional<uint64_t>> values(wanted.size());
  forEachLine(text, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = trimmed(line.substr(0, colon));
    const auto found = std::find(wanted.begin(), wanted.end(), key);
    const auto index = static_cast<std::size_t>(found - wanted.begin());
    if (found == wanted.end() || values[index]) return;
    std::string_view rest = line.substr(colon + 1);
    values[index] = parseUnsigned(nextWord(rest));
  });
  return values;
}

}  // namespace rigwatch::linux_provider
