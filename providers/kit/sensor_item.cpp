#include "sensor_item.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <utility>

namespace rigwatch::provider_kit {

namespace {

// Copies text with its NUL into a fixed field, and zeroes what is left of
// the text the field held before, so a record reused for the next category
// keeps nothing of the previous reading's text. The bytes beyond that text
// are the caller's (zero in a record cleared once per slot) and stay as they
// are: clearing the whole field for every reading cost more than the rest of
// the lookup.
template <std::size_t N>
void fillField(char (&field)[N], const std::string& text) {
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  const std::size_t previous = strnlen(field, N);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
  if (previous > length + 1) std::memset(field + length + 1, 0, previous - length - 1);
}

SteadyClock::rep ticksNow() { return SteadyClock::now().time_since_epoch().count(); }

}  // namespace

void RefreshTimes::began() { beganAt.store(ticksNow(), std::memory_order_release); }

void RefreshTimes::beginBoundedWait() { waitSince.store(ticksNow(), std::memory_order_release); }

void RefreshTimes::endBoundedWait() {
  const SteadyClock::rep since = waitSince.exchange(0, std::memory_order_acq_rel);
  waited.fetch_add(ticksNow() - since, std::memory_order_acq_rel);
}

SteadyClock::duration RefreshTimes::outside(SteadyClock::time_point now) const {
  const SteadyClock::rep start = beganAt.load(std::memory_order_acquire);
  if (start == 0) return SteadyClock::duration::zero();
  SteadyClock::rep within = waited.load(std::memory_order_acquire);
  const SteadyClock::rep since = waitSince.load(std::memory_order_acquire);
  if (since != 0) within += now.time_since_epoch().count() - since;
  return SteadyClock::duration(now.time_since_epoch().count() - start - within);
}

void ItemSource::open(const FileReader& files, DescriptorBudget& budget,
                      std::shared_ptr<SlowFiles> slow) {
  if (power) power->open(files, budget);
  kept.open(files, budget);
  slowFiles = std::move(slow);
}

void ItemSource::close() {
  if (power) power->close();
  kept.close();
}

std::optional<std::size_t> ItemSource::suspendedSensor() const {
  if (!power) return std::nullopt;
  return power->sensor();
}

std::string ItemSource::powerStatePath() const { return power ? power->statePath() : ""; }

std::optional<DevicePower> ItemSource::unopenedPower() const {
  if (!power) return std::nullopt;
  return DevicePower(power->statePath(), power->sensor());
}

bool ItemSource::asleep(const FileReader& files, Readings& readings) {
  if (!power) return false;
  bool suspended = false;
  if (const auto apart = slowFiles ? slowFiles->apartFile(power->statePath()) : nullptr) {
    // A state that stalled a refresh: while it does not answer, whether the
    // device sleeps is not known, and nothing of it is read.
    const auto answer = apart->freshAnswer(kFreshPeriods * slowFiles->period(), SteadyClock::now());
    if (!answer) return true;
    suspended = answer->result >= 0 && saysSuspended(answer->text);
  } else {
    if (refreshTimes) refreshTimes->reading(&power->statePath());
    suspended = power->suspended(files);
    if (refreshTimes) refreshTimes->reading(nullptr);
  }
  if (!suspended) return false;
  if (power->sensor() < readings.size()) readings[power->sensor()] = 1.0;
  return true;
}

Item::Item(ItemInfo info, std::unique_ptr<ItemSource> source)
    : description(std::move(info)), source(std::move(source)), latest(description.sensors.size()) {
  const auto slotsOf = [&](int32_t category) -> std::vector<uint16_t>& {
    return slots[static_cast<std::size_t>(category - kFirstCategory)];
  };
  const auto assign = [&](int32_t category, std::size_t index, const std::vector<bool>& hidden) {
    std::vector<uint16_t>& categorySlots = slotsOf(category);
    while (categorySlots.size() < hidden.size() && hidden[categorySlots.size()]) {
      categorySlots.push_back(kNoSensor);
    }
    if (categorySlots.size() < kSensorSlotsPerItem) {
      categorySlots.push_back(static_cast<uint16_t>(index));
    }
  };

  const std::vector<bool> none;
  for (std::size_t index = 0; index < description.sensors.size(); ++index) {
    const int32_t category = description.sensors[index].category;
    if (category <= kFanSpeed) assign(category, index, none);
  }
  // The snapshot walk ends a slot after a prefixed fan reading; the other
  // categories leave those slot numbers empty, so no reading hides behind
  // such a fan.
  std::vector<bool> hidden;
  for (uint16_t index : slotsOf(kFanSpeed)) {
    hidden.push_back(isPrefixedFan(kFanSpeed, description.sensors[index].label));
  }
  for (std::size_t index = 0; index < description.sensors.size(); ++index) {
    const int32_t category = description.sensors[index].category;
    if (category > kFanSpeed) assign(category, index, hidden);
  }
}

void Item::open(const FileReader& files, DescriptorBudget& budget, std::shared_ptr<SlowFiles> slow,
                std::shared_ptr<ProviderThreads> threads) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (closed) return;
  source->open(files, budget, slow);
  slowFiles = std::move(slow);
  if (source->refreshesApart()) refreshThreads = std::move(threads);
}

void Item::close() {
  std::lock_guard<std::mutex> lock(stateMutex);
  closed = true;
  // A refresh under way closes it as it ends.
  if (!refreshing) source->close();
}

std::shared_ptr<ItemSource> Item::currentSource() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return source;
}

// One refresh apart: the thread fills `readings` and says when it is done.
// The caller publishes them; a run it leaves behind is dropped with its
// source when the thread's read returns, if ever.
struct Item::Run {
  explicit Run(std::size_t sensors) : readings(sensors, std::nullopt) {}
  Readings readings;
  RefreshTimes times;
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool callerSleeps = false;  // under the mutex
};

namespace {

// How long a caller that refreshes back to back watches for its refresh to
// end before it sleeps: an item's refresh takes microseconds, less than
// waking a sleeping caller costs on a virtual machine.
constexpr std::chrono::microseconds kWatchBeforeSleeping{200};

}  // namespace

void Item::refresh(const std::shared_ptr<const FileReader>& files, bool backToBack) {
  std::shared_ptr<ItemSource> current;
  {
    std::unique_lock<std::mutex> lock(stateMutex);
    const auto free = [this] { return !refreshing; };
    if (!refreshThreads) {
      refreshEnded.wait(lock, free);
    } else if (!refreshEnded.wait_for(lock, slowFiles->budget(), free)) {
      // The previous refresh is held up past the budget: its caller gives it
      // up about now, and this one leaves the item as it is.
      return;
    }
    if (closed) return;
    refreshing = true;
    current = source;
  }
  bool leftBehind = false;
  if (refreshThreads) {
    leftBehind = !refreshApart(current, files, backToBack);
  } else {
    fresh.assign(description.sensors.size(), std::nullopt);
    current->refresh(*files, fresh);
    latest.publish(fresh);
  }
  endRefresh(current, leftBehind, *files);
}

bool Item::refreshApart(const std::shared_ptr<ItemSource>& current,
                        const std::shared_ptr<const FileReader>& files, bool backToBack) {
  auto run = std::make_shared<Run>(description.sensors.size());
  current->recordTimesIn(&run->times);
  const SteadyClock::time_point start = SteadyClock::now();
  const bool handed = refreshThreads->run(backToBack, [run, current, files] {
    run->times.began();
    current->refresh(*files, run->readings);
    run->done.store(true, std::memory_order_release);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(run->mutex);
      wake = run->callerSleeps;
    }
    if (wake) run->finished.notify_one();
  });
  // With no thread to be had, the item keeps its readings for its next turn.
  if (!handed) return true;

  const SteadyClock::duration budget = slowFiles->budget();
  const SteadyClock::time_point watchUntil = backToBack ? start + kWatchBeforeSleeping : start;
  while (!run->done.load(std::memory_order_acquire) && SteadyClock::now() < watchUntil) {
    std::this_thread::yield();
  }
  if (run->done.load(std::memory_order_acquire)) {
    latest.publish(run->readings);
    return true;
  }
  std::unique_lock<std::mutex> lock(run->mutex);
  run->callerSleeps = true;
  for (;;) {
    if (run->done.load(std::memory_order_acquire)) break;
    const SteadyClock::time_point now = SteadyClock::now();
    const SteadyClock::duration outside = run->times.outside(now);
    if (!run->times.inBoundedWait() && outside >= budget) {
      if (const std::string* stuck = run->times.readingNow()) current->stuckOn(*stuck);
      return false;
    }
    // Before the refresh begins and within a bounded wait the time outside
    // stands still, so this is the soonest it can run out.
    run->finished.wait_until(lock, now + (budget - outside));
  }
  latest.publish(run->readings);
  return true;
}

void Item::endRefresh(const std::shared_ptr<ItemSource>& used, bool leftBehind,
                      const FileReader& files) {
  // The stuck source closes its files as its thread lets go of it; the copy
  // opens its own as it reads them, and its first refresh reads within the
  // budget, which finds the file that stuck. Its folders are opened here,
  // before the state mutex is taken, which is never held across a read or
  // an open.
  std::shared_ptr<ItemSource> copy;
  if (leftBehind) {
    copy = used->unopenedCopy();
    DescriptorBudget own(copy->keptFileCount() * 2);
    copy->open(files, own, slowFiles);
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    refreshing = false;
    if (leftBehind && !closed) {
      source = std::move(copy);
    } else if (closed && !leftBehind) {
      used->close();
    }
  }
  // Every waiter looks: one finding the item closed goes without passing
  // the turn on.
  refreshEnded.notify_all();
}

bool Item::reading(int32_t category, int32_t slot, SensorReading& record) const {
  if (category < kFirstCategory || category > kLastCategory || slot < 0) return false;
  const auto& categorySlots = slots[static_cast<std::size_t>(category - kFirstCategory)];
  if (static_cast<std::size_t>(slot) >= categorySlots.size()) return false;
  const std::size_t index = categorySlots[static_cast<std::size_t>(slot)];
  if (index == kNoSensor) return false;

  double value = 0;
  if (!latest.read(index, value)) return false;

  const Sensor& sensor = description.sensors[index];
  record.present = 1;
  record.value = value;
  fillField(record.unit, sensor.unit);
  fillField(record.label, sensor.label);
  return true;
}

}  // namespace rigwatch::provider_kit
