// A provider's state behind the seven entry points: the items of the
// latest initialize, safe to use from several threads at once, and empty
// (every call reports nothing) before initialize and after shutdown. What
// the items are, a provider's discovery says.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_reader.h"
#include "problem.h"
#include "provider_threads.h"
#include "read_budget.h"
#include "refresh_cadence.h"
#include "rigwatch/sensor_library.h"
#include "sensor_item.h"
#include "slot_counts.h"
#include "slow_files.h"

namespace rigwatch::provider_kit {

// What a discovery found: the items in the order the entry points number
// them, names unique, and what it found wrong.
struct Discovered {
  std::vector<std::unique_ptr<Item>> items;
  std::vector<ConfigProblem> problems;
};

// A provider's discovery, given the file system as discovery may read it:
// every read within the read budget.
using Discovery = std::function<Discovered(const FileReader& files)>;

class Provider {
 public:
  // name: what the details call the provider ("rigwatch-linux").
  Provider(std::string name, std::unique_ptr<FileReader> files, SlowFileSettings slow = {});
  ~Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  // Discovers the items again (so hot-plugged devices appear), opens the
  // files they read, and replaces the previous set, whose files it closes;
  // 0 on success. No refresh waits for a file's read longer than the
  // budget. What discovery found wrong goes into the details.
  int32_t initialize(const Discovery& discover, const ReadBudget& budget = {});
  // An initialize that cannot start: the previous set is closed as by
  // shutdown, and the details say why; returns the failure to give the host.
  int32_t refuse(ConfigProblem problem);
  // Closes every file the items keep open, after refreshes in progress.
  // Reads left to reader threads are not waited for.
  void shutdown();

  // The reader threads that slow files hold now.
  std::size_t slowFileReaders() const { return slowFiles->readers(); }
  // The threads that run refreshes, idle ones and stuck ones included.
  std::size_t refreshThreadCount() const { return refreshThreads->threads(); }

  int32_t hardwareCount() const;
  bool updateHardware(int32_t index);
  bool hardwareName(int32_t index, char* name, int32_t capacity) const;
  // Inline for the walk's empty slots; the rest goes to readingOfItem.
  bool reading(int32_t category, int32_t index, int32_t slot, SensorReading* record) const {
    if (record != nullptr && !slotCounts.mayBeFilled(category, index, slot)) {
      record->present = 0;
      return false;
    }
    return readingOfItem(category, index, slot, record);
  }
  // The size protocol of getDetails: with no buffer, stores the text's size
  // with its NUL; with one, writes at most *size bytes, NUL included. The
  // text is made anew for each size asked (limits change), and the call
  // with a buffer that follows on the same thread gets that text, so the
  // size it was given fits.
  void details(char* buffer, int32_t* size) const;

 private:
  // Never changed once published: only the items' readings move.
  struct Inventory {
    std::vector<std::unique_ptr<Item>> items;
    std::vector<ConfigProblem> problems;
  };

  // The slot counts of the published inventory's items, zero after
  // shutdown. Under publishMutex for writing.
  SlotCounts slotCounts;

  // The published inventory, or null when there is none. A call holds it
  // for as long as it uses it, and no longer: an inventory that initialize
  // or shutdown retires is freed as the last call using it returns.
  std::shared_ptr<const Inventory> current() const;
  bool readingOfItem(int32_t category, int32_t index, int32_t slot, SensorReading* record) const;
  static void close(const Inventory& retired);
  void publish(std::shared_ptr<const Inventory> next);

  const std::string name;
  const std::shared_ptr<const FileReader> files;
  // Shared with their reader threads, which a read that never returns keeps
  // for good.
  const std::shared_ptr<SlowFiles> slowFiles;
  const std::shared_ptr<ProviderThreads> refreshThreads;
  RefreshCadence cadence;
  // Guards `inventory`, for the moment it takes to swap or copy it.
  mutable std::mutex publishMutex;
  std::shared_ptr<const Inventory> inventory;

  // Texts whose size a thread was told, until it asks for them or the set
  // they describe is retired. One per thread that asked, so never more than
  // the threads that call.
  mutable std::mutex detailsMutex;
  mutable std::map<std::thread::id, std::string> sizedDetails;
};

}  // namespace rigwatch::provider_kit
