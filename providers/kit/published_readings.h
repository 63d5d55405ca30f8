// The readings of an item's latest refresh, published as a whole with a
// sequence count (a seqlock): readers take no lock and never see a value of
// one refresh with the validity of another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rigwatch::provider_kit {

// One refresh's readings, by sensor index; nullopt for a reading that could
// not be taken this time.
using Readings = std::vector<std::optional<double>>;

class PublishedReadings {
 public:
  explicit PublishedReadings(std::size_t count);

  // One writer at a time; fresh has one entry per sensor.
  void publish(const Readings& fresh);
  // The reading at index, or false when the latest refresh had none (or
  // there was no refresh yet).
  bool read(std::size_t index, double& value) const;

 private:
  // Every field is atomic, so a reader that overlaps a writer reads no torn
  // value, only one it throws away. The data are stored with release and
  // loaded with acquire order, which on x86 are plain moves and keep the
  // sequence's stores and loads on their side of them without a fence.
  struct Slot {
    std::atomic<double> value{0.0};
    std::atomic<bool> valid{false};
  };

  std::atomic<uint32_t> sequence{0};
  std::size_t count;
  std::unique_ptr<Slot[]> slots;
};

}  // namespace rigwatch::provider_kit
