// Library calls run on threads of the addon's own, never on the host's pool:
// libuv joins its pool threads when the process exits, so a library call
// that never returns would keep the process from ever exiting, and calls
// stuck there would starve the host's own file and network work.
// docs/architecture.md tells how the threads, the lanes and the callers meet.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rigwatch {

// Starts a detached thread that runs body; throws std::system_error when the
// system has none to give (a process or container limit).
using ThreadStarter = std::function<void(std::function<void()> body)>;
void startDetachedThread(std::function<void()> body);

// Threads that make library calls. A thread idle for a while ends; a thread
// stuck in the library stays stuck, and nobody waits for it, so a call that
// never returns holds its thread and nothing else.
class LibraryThreads {
 public:
  explicit LibraryThreads(ThreadStarter startThread = startDetachedThread);
  LibraryThreads(const LibraryThreads&) = delete;
  LibraryThreads& operator=(const LibraryThreads&) = delete;

  // Runs call on an idle thread, or on a new one. When no thread can be had
  // it throws std::runtime_error (std::bad_alloc when memory runs out) and
  // has neither run nor kept the call: a call is never made on the caller's
  // thread, which may be the JavaScript thread.
  void run(std::function<void()> call);

 private:
  struct Slot;
  void serve(const std::shared_ptr<Slot>& slot);

  const ThreadStarter startThread;
  std::mutex mutex;
  // The most recently idle last: it is the next one taken, so the threads
  // that work stay warm and the others age out.
  std::vector<std::shared_ptr<Slot>> idle;
  // Calls handed over and not yet done, and when the latest one ended:
  // whether a call comes back to back.
  std::size_t running = 0;
  std::chrono::steady_clock::time_point lastCallEnded;
};

// The threads every environment's calls share. Never destroyed: idle threads
// wait on it while the process exits.
LibraryThreads& processLibraryThreads();

// Thrown by LibraryLane::run for a call beyond the lane's queue; the message
// says which calls, how many wait and why, for the caller to pass on.
class LaneFull : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls of one kind on library threads, each of which reports its outcome by
// itself. At most `limit` run at once; the rest wait in order, holding no
// thread, and a thread that finishes one takes the next, so a burst costs no
// wake per call and a library that hangs every call holds `limit` threads,
// not one per call. At most `queueLimit` wait: a caller that keeps calling a
// library that has stopped answering is refused at once, rather than heaping
// up calls that will never run.
class LibraryLane {
 public:
  // `calls` names the calls of the lane in the refusal, as a user wrote them
  // ("init()").
  LibraryLane(std::string calls, std::size_t limit, std::size_t queueLimit,
              LibraryThreads& threads = processLibraryThreads())
      : calls(std::move(calls)), limit(limit), queueLimit(queueLimit), threads(threads) {}

  // Throws LaneFull when `queueLimit` calls wait already, and what
  // LibraryThreads::run throws; the call is then neither run nor kept, and
  // the lane is as it was before.
  void run(std::function<void()> call);

 private:
  void drain(std::function<void()> call);

  const std::string calls;
  const std::size_t limit;
  const std::size_t queueLimit;
  LibraryThreads& threads;
  std::mutex mutex;
  std::size_t running = 0;
  std::deque<std::function<void()>> waiting;
};

// The lanes of every environment, as many at once as the host's pool has
// threads by default: the status and details reads, and the inits, which may
// wait inside for as long as a hung call keeps the library. Their widths and
// queue limits are in library_threads.cpp and docs/architecture.md.
LibraryLane& processLibraryReads();
LibraryLane& processLibraryInits();

}  // namespace rigwatch
