#include <tuple>
#include <utility>

#include "discovery.h"
#include "proc_parsers.h"

namespace rigwatch::linux_provider {

namespace {

constexpr double kKibibytesPerGibibyte = 1024.0 * 1024.0;

enum MemorySensor : std::size_t { kUsed, kAvailable, kTotal, kMemoryLoad, kMemorySensors };

// Used, available and total memory from /proc/meminfo, and the share in use.
class MemorySource final : public ItemSource {
 public:
  explicit MemorySource(const std::string& path) : ItemSource({path}) {}

 protected:
  void read(const FileReader& reader, Readings& readings) override {
    const std::optional<std::string> text = kept[0].readWhole(reader);
    if (!text || readings.size() < kMemorySensors) return;
    const auto fields =
        parseMemInfo(*text, {"MemTotal", "MemAvailable", "MemFree", "Buffers", "Cached"});
    const std::optional<uint64_t> total = fields[0];
    std::optional<uint64_t> available = fields[1];
    // Kernels before 3.14 have no MemAvailable; free plus page cache is the
    // estimate they leave.
    if (!available) {
      const auto& [free, buffers, cached] = std::tie(fields[2], fields[3], fields[4]);
      if (free && buffers && cached) available = *free + *buffers + *cached;
    }
    if (total) readings[kTotal] = static_cast<double>(*total) / kKibibytesPerGibibyte;
    if (!total || !available) return;
    const uint64_t used = *available < *total ? *total - *available : 0;
    readings[kAvailable] = static_cast<double>(*available) / kKibibytesPerGibibyte;
    readings[kUsed] = static_cast<double>(used) / kKibibytesPerGibibyte;
    if (*total > 0)
      readings[kMemoryLoad] = 100.0 * static_cast<double>(used) / static_cast<double>(*total);
  }
};

}  // namespace

std::unique_ptr<Item> discoverMemory(const FileReader& files, const Roots& roots) {
  const std::string path = roots.procfs + "/meminfo";
  const std::optional<std::string> text = files.readFile(path);
  if (!text || !parseMemInfo(*text, {"MemTotal"})[0]) return nullptr;

  ItemInfo info;
  info.name = "memory";
  info.source = roots.procfs;
  info.sensors = {
      {kOther, "Used", "GiB", "meminfo", std::nullopt},
      {kOther, "Available", "GiB", "meminfo", std::nullopt},
      {kOther, "Total", "GiB", "meminfo", std::nullopt},
      {kLoad, "Load", "%", "meminfo", std::nullopt},
  };
  return std::make_unique<Item>(std::move(info), std::make_unique<MemorySource>(path));
}

}  // namespace rigwatch::linux_provider
