// The process-wide library lock as the addon uses it, and the way an
// operation that the lock refused waits for it to reopen: parked on its
// object's JavaScript thread, holding no thread. docs/architecture.md tells
// when the lock refuses and who wakes whom.
#pragma once

#include <napi.h>

#include <functional>

#include "core/library_lock.h"

namespace rigwatch {

// Its shutdown calls the bound entry, on a library thread; its reopening
// wakes every armed ReopenWaker. Never destroyed: a thread may still be inside the library
// while the process exits.
LibraryLock& processLibraryLock();

// Has the environment's exit (the host's process "exit" event, where it has
// one) wait a little for a shutdown under way on a library thread: a program
// that calls deInit() and then exits expects its library shut down, and the
// shutdown is no longer made before deInit returns. A shutdown that hangs
// delays the exit by that little and no more.
void awaitShutdownsAtExit(Napi::Env env);

// Runs a callback on the JavaScript thread of the environment that armed it,
// after the library lock next reopens. While armed it keeps the event loop
// alive, as a pending request would.
class ReopenWaker {
 public:
  ReopenWaker() = default;
  ReopenWaker(const ReopenWaker&) = delete;
  ReopenWaker& operator=(const ReopenWaker&) = delete;
  // An environment being torn down cleans up the handle itself, so the
  // destructor leaves it alone.
  ~ReopenWaker() = default;

  // JavaScript thread only. Throws the host's error when it cannot arm.
  void arm(Napi::Env env, std::function<void()> onReopen);
  // JavaScript thread only; a wake already on its way is dropped.
  void disarm();
  bool armed() const { return context != nullptr; }

 private:
  struct Context;

  static void callJs(Napi::Env env, Napi::Function, Context* context, void*);
  using Handle = Napi::TypedThreadSafeFunction<Context, void, &callJs>;

  Handle handle;
  // Owned by the handle, whose finalizer frees it.
  Context* context = nullptr;
};

}  // namespace rigwatch
