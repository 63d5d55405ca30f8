// Brings the outcomes of calls made on library threads back to the
// JavaScript thread of the environment that started them. One thread-safe
// function per environment carries them all, so a call costs its caller no
// handle of its own; it keeps the event loop alive only while outcomes are
// on their way, as pending requests would, and, for calls made back to back,
// keeps the JavaScript thread polling for outcomes due within a few
// milliseconds. docs/architecture.md
// follows one outcome through it.
#pragma once

#include <napi.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace rigwatch {

// What a call's outcome completes.
class Completion {
 public:
  virtual ~Completion() = default;

  // JavaScript thread, once the outcome has arrived.
  virtual void complete(Napi::Env env) = 0;

  // JavaScript thread, while the environment is torn down with the call
  // still running: lets go of every JavaScript value now, while the
  // environment can still take them back. The call's thread then deletes
  // the completion.
  virtual void abandon() = 0;
};

class CompletionChannel {
 public:
  // JavaScript thread. Throws the host's error when the handle cannot be made.
  static std::shared_ptr<CompletionChannel> open(Napi::Env env);

  // JavaScript thread, before the call starts: its outcome will come.
  void expect(Napi::Env env, Completion* completion);
  // JavaScript thread: a call that could not be started after all.
  void forget(Napi::Env env, Completion* completion);

  // The call's thread, when it is done. False when the environment has been
  // torn down meanwhile: the completion was abandoned, and the caller
  // deletes it.
  bool deliver(Completion* completion);

 private:
  static void callJs(Napi::Env env, Napi::Function, CompletionChannel* channel,
                     Completion* completion);
  using Handle = Napi::TypedThreadSafeFunction<CompletionChannel, Completion, &callJs>;
  using Clock = std::chrono::steady_clock;

  // JavaScript thread: keeps it awake for outcomes due soon.
  void keepPolling();

  // The environment is being torn down: completions already delivered are
  // deleted, the others abandoned.
  void close();
  void holdLoopWhilePending(Napi::Env env, bool pending);

  std::mutex mutex;
  Handle handle;
  bool closed = false;  // guarded by the mutex
  struct Pending {
    bool delivered = false;  // handed to the host
    Clock::time_point expectedAt;
    bool backToBack = false;  // made right after another call (see keepPolling)
  };
  // The calls on their way.
  std::unordered_map<Completion*, Pending> pending;
  // When the latest outcome was taken, or a call given up before it started.
  Clock::time_point lastOutcomeAt;
  // JavaScript thread only.
  bool holdingLoop = false;
  bool pollQueued = false;
  // The last call to come back took longer than the poll window.
  bool lastCallOutlastedWindow = false;
};

}  // namespace rigwatch
