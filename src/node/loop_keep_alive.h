// Keeps the host's event loop alive while operations wait off the pool, the
// way a pending request would. A thread-safe function that is never called
// is Node-API's handle for that.
#pragma once

#include <napi.h>

namespace rigwatch {

class LoopKeepAlive {
 public:
  LoopKeepAlive() = default;
  LoopKeepAlive(const LoopKeepAlive&) = delete;
  LoopKeepAlive& operator=(const LoopKeepAlive&) = delete;

  // JavaScript thread only. hold() while nothing is held starts keeping the
  // loop alive; release() ends it. Throws the host's error if hold fails.
  void hold(Napi::Env env);
  void release();

  // An environment being torn down cleans up the handle itself, so the
  // destructor leaves it alone.
  ~LoopKeepAlive() = default;

 private:
  // Never called, so it has no callback, context or data.
  using Handle = Napi::TypedThreadSafeFunction<>;
  Handle handle;
  bool holding = false;
};

}  // namespace rigwatch
