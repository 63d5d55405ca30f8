// Parsers of the procfs files the cpu and memory items read.
#pragma once

#include "on_kit.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rigwatch::linux_provider {

// The time counters of one "cpu" line of /proc/stat, reduced to what a load
// needs.
struct CpuTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
};

// The "cpu" lines of /proc/stat by CPU number; the line for all CPUs
// together is kAllCpus.
constexpr int kAllCpus = -1;
std::map<int, CpuTimes> parseProcStat(std::string_view text);

// Percent of the time between two readings that a CPU was busy; 0 when no
// time passed (or the counters went back, as after a CPU came online again).
double loadPercent(const CpuTimes& before, const CpuTimes& after);

// What /proc/cpuinfo tells about the processors: each one's clock in MHz
// (where the architecture reports one) and the first model text found.
struct CpuInfo {
  std::map<int, double> clockMhz;
  std::optional<std::string> model;
};
CpuInfo parseCpuInfo(std::string_view text);

// The values, in kibibytes, that the "Key: value kB" lines of /proc/meminfo
// give the wanted keys, in the keys' order: none for a key without a line
// that gives it a number, the first such line's for a key given twice. Only
// these are parsed, and nothing is stored for the others: a refresh reads
// the file again each time, and it has some fifty lines.
std::vector<std::optional<uint64_t>> parseMemInfo(std::string_view text,
                                                  std::initializer_list<std::string_view> wanted);

}  // namespace rigwatch::linux_provider
