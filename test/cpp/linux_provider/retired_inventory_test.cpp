// What a retired inventory leaves in memory, counted through operator new.
// A binary of its own: the counting replaces the global allocation
// functions, which would take new/delete mismatches out of the sanitizers'
// sight for every other test.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "linux_provider.h"
#include "provider.h"
#include "scripted_file_reader.h"

namespace {

std::atomic<long long> liveBytes{0};

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(block)));
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace rigwatch::linux_provider {
namespace {

// A thread that makes one call of each kind and then waits, without calling
// again, until it is let go.
class IdleReader {
 public:
  explicit IdleReader(Provider& provider)
      : thread([this, &provider] {
          SensorReading record{};
          char name[kHardwareNameCapacity];
          int32_t size = 0;
          provider.hardwareCount();
          provider.updateHardware(0);
          provider.hardwareName(0, name, sizeof name);
          provider.reading(kLoad, 0, 0, &record);
          provider.details(nullptr, &size);
          std::unique_lock<std::mutex> lock(mutex);
          hasRead = true;
          changed.notify_all();
          changed.wait(lock, [this] { return released; });
        }) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return hasRead; });
  }
  ~IdleReader() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
    thread.join();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool hasRead = false;
  bool released = false;
  std::thread thread;
};

TEST(RetiredInventory, IsFreedThoughAThreadThatReadItNeverCallsAgain) {
  const std::string root = fixture("intel-workstation");
  const Roots roots{root + "/sys", root + "/proc"};
  Provider provider(kProviderName, std::make_unique<PosixFileReader>());
  const long long before = liveBytes.load();
  ASSERT_EQ(initializeLinux(provider, roots), 0);
  const long long inventory = liveBytes.load() - before;
  ASSERT_GT(inventory, 10000);

  {
    IdleReader reader(provider);
    provider.shutdown();
    // What is left is the idle thread's own, and no inventory.
    EXPECT_LT(liveBytes.load() - before, inventory / 10);
  }
  {
    ASSERT_EQ(initializeLinux(provider, roots), 0);
    IdleReader reader(provider);
    ASSERT_EQ(initializeLinux(provider, roots), 0);
    EXPECT_LT(liveBytes.load() - before, inventory + inventory / 10);
  }
}

}  // namespace
}  // namespace rigwatch::linux_provider
