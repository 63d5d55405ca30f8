// Threads of the provider's own for work a caller may stop waiting for: item
// refreshes, and the reads of a check. A read that does not return goes on
// on its thread, and the caller goes back to the host. A thread that did a
// job stays awake for the next a moment, where the caller asks for it, so
// work handed over one piece after another (the refreshes of snapshots taken
// back to back, discovery's reads) costs no thread start and no wake each.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rigwatch::provider_kit {

class ProviderThreads : public std::enable_shared_from_this<ProviderThreads> {
 public:
  // most: the threads that may exist at once, idle, working or stuck in a
  // read for good.
  static std::shared_ptr<ProviderThreads> make(std::size_t most);

  // Runs job on an idle thread, or on a new one; false, with job neither run
  // nor kept, when the cap is reached or the system gives no thread. With
  // stayAwake the thread stays awake a moment for the next job, as for jobs
  // handed over one after another; without, it sleeps as soon as it is done.
  bool run(std::function<void()> job) { return run(true, std::move(job)); }
  bool run(bool stayAwake, std::function<void()> job);

  // Threads that exist now.
  std::size_t threads() const;

 private:
  struct Slot;

  explicit ProviderThreads(std::size_t most) : most(most) {}
  static void serve(std::shared_ptr<ProviderThreads> self, std::shared_ptr<Slot> slot);

  const std::size_t most;
  mutable std::mutex mutex;
  // The most recently idle last: it is taken first, so the threads that
  // work stay warm and the others age out.
  std::vector<std::shared_ptr<Slot>> idle;
  std::size_t count = 0;
};

}  // namespace rigwatch::provider_kit
