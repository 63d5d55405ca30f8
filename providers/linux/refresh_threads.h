// Threads that run item refreshes for their callers, so that a caller can
// stop waiting for a refresh held up by a read that does not return: the
// read goes on on its thread, and the caller goes back to the host.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rigwatch::linux_provider {

class RefreshThreads : public std::enable_shared_from_this<RefreshThreads> {
 public:
  // most: the threads that may exist at once, idle, working or stuck in a
  // read for good.
  static std::shared_ptr<RefreshThreads> make(std::size_t most);

  // Runs job on an idle thread, or on a new one; false, with job neither run
  // nor kept, when the cap is reached or the system gives no thread.
  bool run(std::function<void()> job);

  // Threads that exist now.
  std::size_t threads() const;

 private:
  struct Slot;

  explicit RefreshThreads(std::size_t most) : most(most) {}
  static void serve(std::shared_ptr<RefreshThreads> self, std::shared_ptr<Slot> slot);

  const std::size_t most;
  mutable std::mutex mutex;
  // The most recently idle last: it is taken first, so the threads that
  // work stay warm and the others age out.
  std::vector<std::shared_ptr<Slot>> idle;
  std::size_t count = 0;
};

}  // namespace rigwatch::linux_provider
