// Library calls run on threads of the addon's own, while the operation's
// pool thread waits for them. libuv joins its pool threads when the process
// exits, so a library call that never returns would otherwise keep the
// process from ever exiting; a wait of ours can be given up instead.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace rigwatch {

// The library calls of one environment.
class LibraryCalls {
 public:
  // Runs call on a library thread and waits for it to finish. Returns false,
  // without waiting any longer, once the environment has begun to exit; the
  // call then runs on, or hangs, by itself, so it must hold everything it
  // uses (shared state, never the worker that started it).
  bool run(std::function<void()> call);

  // The environment is exiting: every wait ends now, and later calls are
  // made without being waited for.
  void environmentExiting();

 private:
  struct Wait;

  std::mutex mutex;
  bool exiting = false;
  std::unordered_set<std::shared_ptr<Wait>> waits;
};

}  // namespace rigwatch
