// Library calls run on threads of the addon's own, never on the host's pool:
// libuv joins its pool threads when the process exits, so a library call
// that never returns would keep the process from ever exiting, and calls
// stuck there would starve the host's own file and network work.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace rigwatch {

// Runs call on a library thread: an idle one, or a new one. Nobody waits for
// it, so a call that never returns holds its thread and nothing else.
void runOnLibraryThread(std::function<void()> call);

// Calls of one kind on library threads, each of which reports its outcome by
// itself. At most `limit` run at once; the rest wait in order, holding no
// thread, and a thread that finishes one takes the next, so a burst costs no
// wake per call and a library that hangs every call holds `limit` threads,
// not one per call.
class LibraryLane {
 public:
  explicit LibraryLane(std::size_t limit) : limit(limit) {}

  void run(std::function<void()> call);

 private:
  void drain(std::function<void()> call);

  const std::size_t limit;
  std::mutex mutex;
  std::size_t running = 0;
  std::deque<std::function<void()>> waiting;
};

// The lanes of every environment, as many at once as the host's pool has
// threads by default: the status and details reads, and the inits, which may
// wait inside for as long as a hung call keeps the library.
LibraryLane& processLibraryReads();
LibraryLane& processLibraryInits();

}  // namespace rigwatch
