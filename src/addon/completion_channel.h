// Brings the outcomes of reads made on library threads back to the
// JavaScript thread of the environment that started them. One thread-safe
// function per environment carries them all, so a read costs its caller no
// handle of its own; it keeps the event loop alive only while outcomes are
// on their way, as pending requests would.
#pragma once

#include <napi.h>

#include <cstddef>
#include <memory>
#include <mutex>

namespace rigwatch {

// What a delivered outcome completes, on the JavaScript thread.
class Completion {
 public:
  virtual void complete(Napi::Env env) = 0;

 protected:
  ~Completion() = default;
};

class CompletionChannel {
 public:
  // JavaScript thread. Throws the host's error when the handle cannot be made.
  static std::shared_ptr<CompletionChannel> open(Napi::Env env);

  // JavaScript thread: one more outcome is on its way.
  void expect(Napi::Env env);

  // Any thread. False when the environment is being torn down: nothing is
  // delivered, and the completion is never run.
  bool deliver(Completion* completion);

 private:
  static void callJs(napi_env env, napi_value, void* context, void* data);

  std::mutex mutex;
  // Null once the environment has finalized it.
  napi_threadsafe_function handle = nullptr;
  // JavaScript thread only.
  std::size_t expected = 0;
};

}  // namespace rigwatch
