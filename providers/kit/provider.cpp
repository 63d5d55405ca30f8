/*
 * Keeps the provider's current set of items and answers the addon's calls from it. A set is built
 * aside in initialize and swapped in whole by publish, which refuse and shutdown also use, with an
 * empty set or none. Calls take their own shared reference through current, so a set replaced
 * during a call lives until that call ends. publishMutex guards the set and its slot counts, and
 * detailsMutex the texts that details keeps between its two calls.
 */
#include "provider.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "budgeted_file_reader.h"
#include "details_json.h"
#include "kept_file.h"
#include "text_values.h"

namespace rigwatch::provider_kit {

namespace {

// Each item's counts are stored by category less kFirstCategory, so the first category lands at
// index 0.
std::vector<SlotCounts::ItemCounts> slotCountsOf(const std::vector<std::unique_ptr<Item>>& items) {
  std::vector<SlotCounts::ItemCounts> counts(items.size());
  for (std::size_t item = 0; item < items.size(); ++item) {
    for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
      counts[item][static_cast<std::size_t>(category - kFirstCategory)] =
          static_cast<uint16_t>(items[item]->slotCount(category));
    }
  }
  return counts;
}

}  // namespace

Provider::Provider(std::string name, std::unique_ptr<FileReader> files, SlowFileSettings slow)
    : name(std::move(name)),
      files(std::move(files)),
      slowFiles(SlowFiles::make(this->files, slow)),
      refreshThreads(ProviderThreads::make(slow.mostProviderThreads)) {}

Provider::~Provider() { shutdown(); }

// The old set keeps answering until publish, and an exception before that leaves it in place; the
// entry point then returns -1.
int32_t Provider::initialize(const Discovery& discover, const ReadBudget& readBudget) {
  auto discovered = std::make_shared<Inventory>();
  // Set before discovery, whose reader already works with slowFiles.
  slowFiles->setBudget(readBudget.limit);
  Discovered found = discover(BudgetedFileReader(*files, *slowFiles));
  discovered->items = std::move(found.items);
  discovered->problems = std::move(found.problems);
  if (readBudget.problem) discovered->problems.push_back(*readBudget.problem);
  // Made once for the whole set and passed to the items in the order discovery found them.
  DescriptorBudget budget = DescriptorBudget::forProcess();
  for (const auto& item : discovered->items) {
    item->open(*files, budget, slowFiles, refreshThreads);
  }
  publish(std::move(discovered));
  return 0;
}

int32_t Provider::refuse(ConfigProblem problem) {
  // An empty set rather than none: the hardware count is 0 either way, but details can still
  // report the problem.
  auto empty = std::make_shared<Inventory>();
  empty->problems.push_back(std::move(problem));
  publish(std::move(empty));
  return -1;
}

void Provider::publish(std::shared_ptr<const Inventory> next) {
  // The files the next set still reads slowly it takes back on its first
  // refreshes; the others' readers stop after their reads in progress.
  slowFiles->retireAll();
  // Counted before the lock is taken, to keep the locked part short.
  const auto counts = next ? slotCountsOf(next->items) : std::vector<SlotCounts::ItemCounts>();
  std::shared_ptr<const Inventory> replaced;
  {
    // The set and its counts change under one lock, so two publishes at once cannot leave the
    // items of one with the counts of the other.
    std::lock_guard<std::mutex> lock(publishMutex);
    replaced = std::exchange(inventory, next);
    slotCounts.publish(counts);
  }
  // Closed after the lock is released, so that slow closing does not hold up calls to current.
  // Calls still under way may hold this set too.
  if (replaced) close(*replaced);
  // A text sized for the set just retired goes with it.
  std::lock_guard<std::mutex> lock(detailsMutex);
  sizedDetails.clear();
}

void Provider::shutdown() { publish(nullptr); }

void Provider::close(const Inventory& retired) {
  for (const auto& item : retired.items) item->close();
}

std::shared_ptr<const Provider::Inventory> Provider::current() const {
  // The lock covers only the copy of the pointer; callers then use the set without it.
  std::lock_guard<std::mutex> lock(publishMutex);
  return inventory;
}

int32_t Provider::hardwareCount() const {
  const auto items = current();
  return items ? static_cast<int32_t>(items->items.size()) : 0;
}

bool Provider::updateHardware(int32_t index) {
  const auto items = current();
  if (!items || index < 0 || static_cast<std::size_t>(index) >= items->items.size()) return false;
  const bool backToBack = cadence.begin(index);
  // Runs without publishMutex, so a slow refresh blocks neither readings nor a publish.
  items->items[static_cast<std::size_t>(index)]->refresh(files, backToBack);
  cadence.end();
  return true;
}

bool Provider::hardwareName(int32_t index, char* name, int32_t capacity) const {
  if (name == nullptr || capacity <= 0) return false;
  // Cleared before the index is checked, so a bad index leaves an empty name rather than old
  // bytes.
  name[0] = '\0';
  const auto items = current();
  if (!items || index < 0 || static_cast<std::size_t>(index) >= items->items.size()) return false;
  // One byte is kept for the null: a capacity of 8 leaves 7 for the text.
  const std::string text =
      cutAtCharacter(items->items[static_cast<std::size_t>(index)]->info().name,
                     static_cast<std::size_t>(capacity) - 1);
  std::memcpy(name, text.c_str(), text.size() + 1);
  return true;
}

bool Provider::readingOfItem(int32_t category, int32_t index, int32_t slot,
                             SensorReading* record) const {
  if (record == nullptr) return false;
  const auto items = current();
  // A negative index becomes a huge value here, but the test for it below comes before any use of
  // item.
  const auto item = static_cast<std::size_t>(index);
  // The item checks the category and the slot itself.
  if (items == nullptr || index < 0 || item >= items->items.size() ||
      !items->items[item]->reading(category, slot, *record)) {
    // Marks the record absent, so that a caller who ignores the result does not take an old value
    // for a new one.
    record->present = 0;
    return false;
  }
  return true;
}

// Meant to be called twice on one thread: with a null buffer for the size, then with a buffer of
// that size. A text of 500 bytes gives 501, and the second call copies 500 and ends them with a
// null.
void Provider::details(char* buffer, int32_t* size) const {
  if (size == nullptr) return;
  const auto thread = std::this_thread::get_id();
  if (buffer == nullptr) {
    const auto items = current();
    std::string text =
        items ? detailsJson(name, items->items, *slowFiles, items->problems) : std::string();
    *size = items ? static_cast<int32_t>(text.size() + 1) : 0;
    std::lock_guard<std::mutex> lock(detailsMutex);
    if (items) {
      // Kept by thread, so that the second call copies the very text that was measured, even if
      // readings or other threads' calls come in between.
      sizedDetails[thread] = std::move(text);
    } else {
      sizedDetails.erase(thread);
    }
    return;
  }
  if (*size <= 0) return;
  std::string text;
  bool sized = false;
  {
    std::lock_guard<std::mutex> lock(detailsMutex);
    if (auto found = sizedDetails.find(thread); found != sizedDetails.end()) {
      text = std::move(found->second);
      // Used once: another call with a buffer builds the text anew unless the size is asked for
      // again.
      sizedDetails.erase(found);
      sized = true;
    }
  }
  // No size was asked for on this thread, or a publish has cleared the text since. Without a set
  // the text stays empty and only the null is written.
  if (!sized) {
    const auto items = current();
    if (items) text = detailsJson(name, items->items, *slowFiles, items->problems);
  }
  // The text may have changed since the size was asked for (another
  // initialize in between): never write past the caller's size.
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(*size) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace rigwatch::provider_kit
