#include "sensor_item.h"

#include <cstring>
#include <utility>

namespace rigwatch::linux_provider {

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

}  // namespace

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

bool ItemSource::suspendedNow(const FileReader& files) const {
  return power && power->suspendedNow(files);
}

bool ItemSource::asleep(const FileReader& files, Readings& readings) {
  if (!power || !power->suspended(files)) return false;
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

void Item::open(const FileReader& files, DescriptorBudget& budget,
                std::shared_ptr<SlowFiles> slow) {
  std::lock_guard<std::mutex> lock(refreshMutex);
  if (!closed) source->open(files, budget, std::move(slow));
}

void Item::close() {
  std::lock_guard<std::mutex> lock(refreshMutex);
  closed = true;
  source->close();
}

void Item::refresh(const FileReader& files) {
  std::lock_guard<std::mutex> lock(refreshMutex);
  if (closed) return;
  fresh.assign(description.sensors.size(), std::nullopt);
  source->refresh(files, fresh);
  latest.publish(fresh);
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

}  // namespace rigwatch::linux_provider
