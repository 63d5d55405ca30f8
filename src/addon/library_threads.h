// Library calls run on threads of the addon's own, while the operation's
// pool thread waits for them. libuv joins its pool threads when the process
// exits, so a library call that never returns would otherwise keep the
// process from ever exiting; a wait of ours can be given up instead.
#pragma once

#include <cstddef>
#include <deque>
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

// Reads that nobody waits for: each runs on a library thread and reports its
// outcome by itself. At most `limit` run at once; the rest wait in order, and
// a thread that finishes one takes the next, so a burst costs no wake per
// read and a library that hangs every call holds `limit` threads, not one
// per read.
class LibraryReads {
 public:
  explicit LibraryReads(std::size_t limit) : limit(limit) {}

  void run(std::function<void()> read);

 private:
  void drain(std::function<void()> read);

  const std::size_t limit;
  std::mutex mutex;
  std::size_t running = 0;
  std::deque<std::function<void()>> waiting;
};

// The status and details reads of every environment: as many at once as the
// host's pool has threads by default.
LibraryReads& processLibraryReads();

}  // namespace rigwatch
