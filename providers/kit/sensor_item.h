// One hardware item as the entry points see it: what it is (name, model,
// driver, source, its sensors in slot order), how it is refreshed, and the
// readings of its latest refresh.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_power.h"
#include "file_reader.h"
#include "kept_file.h"
#include "provider_threads.h"
#include "published_readings.h"
#include "rigwatch/sensor_library.h"
#include "slow_files.h"

namespace rigwatch::provider_kit {

struct Sensor {
  ReadingCategory category = kOther;
  std::string label;  // unique within the item, at most 135 bytes of UTF-8
  std::string unit;
  std::string source;  // the file it is read from, relative to the item's source when below it
  // The sensor whose Yes means that this one has no value: its channel's
  // fault.
  std::optional<std::size_t> faultSensor;
  // The hwmon channel it belongs to ("fan1", "temp2"), whatever its label;
  // empty for readings of no hwmon chip (and left out where they are listed
  // by their first fields).
  std::string channel{};
};

struct ItemInfo {
  std::string name;  // unique among the items, at most 255 bytes of UTF-8
  std::optional<std::string> model;
  std::optional<std::string> driver;
  std::string source;
  std::vector<Sensor> sensors;
};

// What a caller waiting for a refresh on another thread sees of its time:
// when it began on its thread, and how long it spent in waits that bound
// themselves (a check's reads, each waited for at most the budget). Only the
// rest counts against the budget: a refresh that waits for its thread to be
// scheduled, or for a check, waits on no file.
class RefreshTimes {
 public:
  void began();
  void beginBoundedWait();
  void endBoundedWait();
  bool inBoundedWait() const { return waitSince.load(std::memory_order_acquire) != 0; }
  // The time since it began spent outside bounded waits; zero before.
  SteadyClock::duration outside(SteadyClock::time_point now) const;
  // The file whose read is in progress, so that a caller giving the refresh
  // up can have it read apart at once; null between reads. The path lives
  // as long as the source that reads it.
  void reading(const std::string* path) { readingPath.store(path, std::memory_order_release); }
  const std::string* readingNow() const { return readingPath.load(std::memory_order_acquire); }

 private:
  std::atomic<const std::string*> readingPath{nullptr};
  // Ticks since the clock's epoch; 0 for not yet, or not in one.
  std::atomic<SteadyClock::rep> beganAt{0};
  std::atomic<SteadyClock::rep> waitSince{0};
  std::atomic<SteadyClock::rep> waited{0};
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

  // Keeps the files read on every refresh, as far as the budget goes, the
  // power state first, as it is read first; each is opened by its first
  // read. A source that reads through slow (where it is given) waits for no
  // file it has not yet read within the budget longer than that.
  void open(const FileReader& files, DescriptorBudget& budget,
            std::shared_ptr<SlowFiles> slow = nullptr);
  void close();

  // Whether its refreshes run on a refresh thread, which the caller waits
  // for at most the budget: files it once read promptly may stall too.
  virtual bool refreshesApart() const { return false; }
  // A source of the same files with none of this one's state, not yet open:
  // what the item goes on with when a refresh of this one is stuck in a
  // read. Null for sources that do not refresh apart.
  virtual std::unique_ptr<ItemSource> unopenedCopy() const { return nullptr; }
  // Where the refreshes that follow record their bounded waits.
  void recordTimesIn(RefreshTimes* times) { refreshTimes = times; }
  // What is kept of an answer of a file read apart after a refresh stuck in
  // it: value files and power states are a few digits or one word.
  static constexpr std::size_t kStuckFileCapacity = 64;
  // A refresh of this source was given up in a read of path: it is read
  // apart from now on, so that the copy that goes on does not wait for it
  // again.
  void stuckOn(const std::string& path) const {
    if (slowFiles) slowFiles->readApartNow(path, kStuckFileCapacity);
  }
  // One refresh; readings arrives sized to the item's sensors, every entry
  // nullopt.
  void refresh(const FileReader& files, Readings& readings) {
    if (asleep(files, readings)) {
      sleeping();
      return;
    }
    kept.beginRefresh(files);
    read(files, readings);
  }

  // The Suspended reading's sensor, where the device has a power state.
  std::optional<std::size_t> suspendedSensor() const;

  // The files a sensor's limits are read from (its limit files, and what
  // their formula names), for the details, which read every item's in one
  // go within the budget. Safe beside a refresh.
  virtual std::vector<std::string> limitPaths(std::size_t /*sensor*/) const { return {}; }
  // A sensor's limits by name from the answers of those files (nullopt for
  // one that did not answer in time); the limits left out for want of an
  // answer are named in unanswered.
  using Limits = std::vector<std::pair<std::string, double>>;
  using AnswerOf = std::function<std::optional<FileAnswer>(const std::string& path)>;
  virtual Limits limits(const AnswerOf& /*answerOf*/, std::size_t /*sensor*/,
                        std::vector<std::string>& /*unanswered*/) const {
    return {};
  }
  // Where the device's power state is read, for the details; empty without one.
  std::string powerStatePath() const;
  // The files it keeps, the power state among them.
  std::size_t keptFileCount() const { return kept.size() + (power ? 1 : 0); }

  // Since when a sensor's file is read apart from the refreshes, while it is.
  virtual std::optional<SystemClock::time_point> readApartSince(std::size_t /*sensor*/) const {
    return std::nullopt;
  }
  // Why the item has stopped reading for good (a device that fell off its
  // bus), for the details; nullopt while it reads.
  virtual std::optional<std::string> failure() const { return std::nullopt; }

 protected:
  // The readings of one refresh, from the kept files.
  virtual void read(const FileReader& files, Readings& readings) = 0;
  // A refresh found the device asleep, and read nothing: a source that holds
  // something of the device open may let go of it here.
  virtual void sleeping() {}

  // The power state as a copy of the source reads it.
  std::optional<DevicePower> unopenedPower() const;

  KeptFiles kept;
  std::shared_ptr<SlowFiles> slowFiles;
  RefreshTimes* refreshTimes = nullptr;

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
  std::vector<std::string> limitPaths(std::size_t sensor) const {
    return currentSource()->limitPaths(sensor);
  }
  ItemSource::Limits limits(const ItemSource::AnswerOf& answerOf, std::size_t sensor,
                            std::vector<std::string>& unanswered) const {
    return currentSource()->limits(answerOf, sensor, unanswered);
  }
  std::optional<std::size_t> suspendedSensor() const { return currentSource()->suspendedSensor(); }
  std::string powerStatePath() const { return currentSource()->powerStatePath(); }
  std::optional<SystemClock::time_point> readApartSince(std::size_t sensor) const {
    return currentSource()->readApartSince(sensor);
  }
  std::optional<std::string> failure() const { return currentSource()->failure(); }

  // Only while the item is being discovered, before any other thread sees it.
  void rename(std::string name) { description.name = std::move(name); }

  // Keeps the item's files for its refreshes; before it (and past the
  // budget) each refresh opens, reads and closes them. With threads given,
  // a source that refreshes apart does so on them.
  void open(const FileReader& files, DescriptorBudget& budget,
            std::shared_ptr<SlowFiles> slow = nullptr,
            std::shared_ptr<ProviderThreads> threads = nullptr);
  // Closes every file the item keeps, at once or, when a refresh is under
  // way, as it ends; later refreshes read nothing. Never waits.
  void close();

  // Reads every sensor again and publishes the result as a whole, so each
  // reading comes from one complete refresh. A refresh apart that is not
  // done within the budget (for the time it spends outside its own bounded
  // waits) is left to its thread and publishes nothing: the item keeps its
  // latest readings, and goes on with a copy of its source. One that finds
  // the item's previous refresh still under way after the budget leaves the
  // item as it is. backToBack (refresh_cadence.h): the caller watches a
  // refresh apart a moment before it sleeps, and the refresh thread stays
  // awake a moment for the next; otherwise both sleep at once.
  void refresh(const std::shared_ptr<const FileReader>& files, bool backToBack = true);

  // How many slots of a category (kFirstCategory to kLastCategory) the item
  // numbers; the higher ones are empty.
  std::size_t slotCount(int32_t category) const {
    return slots[static_cast<std::size_t>(category - kFirstCategory)].size();
  }

  // Fills record with sensor slot `slot` of category `category` from the
  // latest refresh; false when there is no such reading. Takes no lock.
  bool reading(int32_t category, int32_t slot, SensorReading& record) const;

 private:
  struct Run;

  std::shared_ptr<ItemSource> currentSource() const;
  // Runs the refresh of source on a refresh thread and publishes it; false
  // when it was given up, stuck in a read. With no thread to be had, the
  // item keeps its readings for its next turn.
  bool refreshApart(const std::shared_ptr<ItemSource>& source,
                    const std::shared_ptr<const FileReader>& files, bool backToBack);
  // After a refresh of source: closes it where the item was closed meanwhile,
  // or replaces it where the refresh was left behind.
  void endRefresh(const std::shared_ptr<ItemSource>& source, bool leftBehind,
                  const FileReader& files);

  ItemInfo description;
  static constexpr uint16_t kNoSensor = UINT16_MAX;
  // Sensor indices by category (index 0 is category 1) and slot; kNoSensor
  // for a slot left empty.
  std::array<std::vector<uint16_t>, kLastCategory> slots;

  // Guards the fields below it, for a check or a swap; never held across a
  // read.
  mutable std::mutex stateMutex;
  std::shared_ptr<ItemSource> source;
  bool closed = false;
  // One refresh at a time, so the source's descriptors and state have one
  // user; a refresh apart keeps it for about the budget at most.
  bool refreshing = false;
  std::condition_variable refreshEnded;
  std::shared_ptr<SlowFiles> slowFiles;
  std::shared_ptr<ProviderThreads> refreshThreads;

  // While refreshing: the readings of a refresh on the caller's own thread.
  Readings fresh;
  PublishedReadings latest;
};

}  // namespace rigwatch::provider_kit
