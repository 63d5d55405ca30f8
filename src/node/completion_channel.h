// Brings the outcomes of reads made on library threads back to the
// JavaScript thread of the environment that started them. One thread-safe
// function per environment carries them all, so a read costs its caller no
// handle of its own; it keeps the event loop alive only while outcomes are
// on their way, as pending requests would, and the thread polls for them
// meanwhile (BusyPoll).
#pragma once

#include <napi.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "node/busy_poll.h"

namespace rigwatch {

// What a read's outcome completes.
class Completion {
 public:
  virtual ~Completion() = default;

  // JavaScript thread, once the outcome has arrived.
  virtual void complete(Napi::Env env) = 0;

  // JavaScript thread, while the environment is torn down with the read
  // still running: lets go of every JavaScript value now, while the
  // environment can still take them back. The read's thread then deletes
  // the completion.
  virtual void abandon() = 0;
};

class CompletionChannel {
 public:
  // JavaScript thread. Throws the host's error when the handle cannot be made.
  static std::shared_ptr<CompletionChannel> open(Napi::Env env);

  // JavaScript thread, before the read starts: its outcome will come.
  void expect(Napi::Env env, Completion* completion);
  // JavaScript thread: a read that could not be started after all.
  void forget(Napi::Env env, Completion* completion);

  // The read's thread, when it is done. False when the environment has been
  // torn down meanwhile: the completion was abandoned, and the caller
  // deletes it.
  bool deliver(Completion* completion);

 private:
  static void callJs(napi_env env, napi_value, void* context, void* data);
  // The environment is being torn down: completions already delivered are
  // deleted, the others abandoned.
  void close();
  void holdLoopWhilePending(Napi::Env env, bool pending);

  struct Pending {
    bool delivered = false;
    BusyPoll::Clock::time_point expectedAt;
  };

  std::mutex mutex;
  // Null once closed.
  napi_threadsafe_function handle = nullptr;
  // The reads on their way.
  std::unordered_map<Completion*, Pending> pending;
  // JavaScript thread only. The poll is null where it could not be made,
  // and freed by the environment's teardown, after which nothing here runs
  // on the JavaScript thread.
  bool holdingLoop = false;
  BusyPoll* poll = nullptr;
  std::shared_ptr<BusyPoll::Arrivals> arrivals = std::make_shared<BusyPoll::Arrivals>();
};

}  // namespace rigwatch
