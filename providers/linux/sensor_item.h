// One hardware item as the entry points see it: what it is (name, model,
// driver, source, its sensors in slot order), how it is refreshed, and the
// readings of its latest refresh.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_power.h"
#include "file_reader.h"
#include "kept_file.h"
#include "published_readings.h"
#include "rigwatch/sensor_library.h"
#include "slow_files.h"

namespace rigwatch::linux_provider {

struct Sensor {
  ReadingCategory category = kOther;
  std::string label;  // unique within the item, at most 135 bytes of UTF-8
  std::string unit;
  std::string source;  // the file it is read from, relative to the item's source when below it
};

struct ItemInfo {
  std::string name;  // unique among the items, at most 255 bytes of UTF-8
  std::optional<std::string> model;
  std::optional<std::string> driver;
  std::string source;
  std::vector<Sensor> sensors;
};

// Reads an item's sensors from the files it keeps. The item calls it for one
// refresh at a time.
class ItemSource {
 public:
  // power: where the item's device has a runtime power state.
  explicit ItemSource(const std::vector<std::string>& paths,
                      std::optional<DevicePower> power = std::nullopt)
      : kept(paths), power(std::move(power)) {}
  virtual ~ItemSource() = default;

  // Opens the files read on every refresh, as far as the budget goes; the
  // power state first, as it is read first. A source that reads through
  // slow (where it is given) waits for no file longer than its budget.
  void open(const FileReader& files, DescriptorBudget& budget,
            std::shared_ptr<SlowFiles> slow = nullptr);
  void close();
  // One refresh; readings arrives sized to the item's sensors, every entry
  // nullopt.
  void refresh(const FileReader& files, Readings& readings) {
    if (asleep(files, readings)) return;
    kept.beginRefresh(files);
    read(files, readings);
  }

  // The Suspended reading's sensor, where the device has a power state.
  std::optional<std::size_t> suspendedSensor() const;
  // Whether the device sleeps now, read by path: safe beside a refresh.
  bool suspendedNow(const FileReader& files) const;

  // A sensor's limits by name, read now and not kept: drivers and fan tools
  // change them. Safe beside a refresh.
  using Limits = std::vector<std::pair<std::string, double>>;
  virtual Limits limits(const FileReader& /*files*/, std::size_t /*sensor*/) const { return {}; }

  // Since when a sensor's file is read apart from the refreshes, while it is.
  virtual std::optional<SystemClock::time_point> readApartSince(std::size_t /*sensor*/) const {
    return std::nullopt;
  }

 protected:
  // The readings of one refresh, from the kept files.
  virtual void read(const FileReader& files, Readings& readings) = 0;

  KeptFiles kept;
  std::shared_ptr<SlowFiles> slowFiles;

 private:
  // Whether the device sleeps, its Suspended reading then the refresh's
  // only one: the kept files are neither read nor opened again, since
  // either would wake it.
  bool asleep(const FileReader& files, Readings& readings);

  std::optional<DevicePower> power;
};

class Item {
 public:
  Item(ItemInfo info, std::unique_ptr<ItemSource> source);

  const ItemInfo& info() const { return description; }
  ItemSource::Limits limits(const FileReader& files, std::size_t sensor) const {
    return source->limits(files, sensor);
  }
  std::optional<std::size_t> suspendedSensor() const { return source->suspendedSensor(); }
  std::optional<SystemClock::time_point> readApartSince(std::size_t sensor) const {
    return source->readApartSince(sensor);
  }
  bool suspendedNow(const FileReader& files) const { return source->suspendedNow(files); }

  // Only while the item is being discovered, before any other thread sees it.
  void rename(std::string name) { description.name = std::move(name); }

  // Keeps the item's files open for its refreshes; before it (and past the
  // budget) each refresh opens, reads and closes them.
  void open(const FileReader& files, DescriptorBudget& budget,
            std::shared_ptr<SlowFiles> slow = nullptr);
  // Closes every file the item keeps, after a refresh in progress; later
  // refreshes read nothing.
  void close();

  // Reads every sensor again and publishes the result as a whole, so each
  // reading comes from one complete refresh.
  void refresh(const FileReader& files);

  // How many slots of a category (kFirstCategory to kLastCategory) the item
  // numbers; the higher ones are empty.
  std::size_t slotCount(int32_t category) const {
    return slots[static_cast<std::size_t>(category - kFirstCategory)].size();
  }

  // Fills record with sensor slot `slot` of category `category` from the
  // latest refresh; false when there is no such reading. Takes no lock.
  bool reading(int32_t category, int32_t slot, SensorReading& record) const;

 private:
  ItemInfo description;
  std::unique_ptr<ItemSource> source;
  static constexpr uint16_t kNoSensor = UINT16_MAX;
  // Sensor indices by category (index 0 is category 1) and slot; kNoSensor
  // for a slot left empty.
  std::array<std::vector<uint16_t>, kLastCategory> slots;

  // One refresh at a time, so the source's descriptors and state have one
  // user, and none once closed.
  std::mutex refreshMutex;
  bool closed = false;
  Readings fresh;
  PublishedReadings latest;
};

}  // namespace rigwatch::linux_provider
