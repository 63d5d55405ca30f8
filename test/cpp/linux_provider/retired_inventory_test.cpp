// What a retired inventory leaves in memory, counted through operator new.
// A binary of its own: the counting replaces the global allocation
// functions, which would take new/delete mismatches out of the sanitizers'
// sight for every other test.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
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

// The bytes still live above `before` once they fall below `most`, or after
// two seconds: a refresh thread lets go of what its run held as the run
// ends, which may come a moment after the call that started it.
long long liveAbove(long long before, long long most) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (liveBytes.load() - before >= most && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return liveBytes.load() - before;
}

TEST(RetiredInventory, IsFreedThoughAThreadThatReadItNeverCallsAgain) {
  const std::string root = fixture("intel-workstation");
  const Roots roots{root + "/sys", root + "/proc"};
  Provider provider(kProviderName, std::make_unique<PosixFileReader>());
  // What the provider keeps for its life once it has run (its slot counts,
  // the threads its refreshes and reads started) comes from a first cycle,
  // so that what is measured is the inventory alone.
  ASSERT_EQ(initializeLinux(provider, roots), 0);
  {
    IdleReader warmUp(provider);
    provider.shutdown();
  }
  const long long before = liveBytes.load();
  ASSERT_EQ(initializeLinux(provider, roots), 0);
  const long long inventory = liveBytes.load() - before;
  ASSERT_GT(inventory, 10000);

  {
    IdleReader reader(provider);
    provider.shutdown();
    // What is left is the idle thread's own, and no inventory.
    EXPECT_LT(liveAbove(before, inventory / 10), inventory / 10);
  }
  {
    ASSERT_EQ(initializeLinux(provider, roots), 0);
    IdleReader reader(provider);
    ASSERT_EQ(initializeLinux(provider, roots), 0);
    EXPECT_LT(liveAbove(before, inventory + inventory / 10), inventory + inventory / 10);
  }
}

}  // namespace
}  // namespace rigwatch::linux_provider
