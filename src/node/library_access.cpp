#include "node/library_access.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "core/library_threads.h"
#include "core/sensor_binding.h"

namespace rigwatch {

namespace {

// The armed wakers of every environment. Handles leave it before they are
// released or finalized, and are only called with the mutex held, so no
// call reaches a handle that is gone.
struct ArmedWakers {
  std::mutex mutex;
  std::unordered_set<napi_threadsafe_function> handles;
};

ArmedWakers& armedWakers() {
  static ArmedWakers& wakers = *new ArmedWakers();
  return wakers;
}

void forget(napi_threadsafe_function handle) {
  ArmedWakers& wakers = armedWakers();
  std::lock_guard<std::mutex> guard(wakers.mutex);
  wakers.handles.erase(handle);
}

void wakeArmedWakers() {
  ArmedWakers& wakers = armedWakers();
  std::lock_guard<std::mutex> guard(wakers.mutex);
  for (napi_threadsafe_function handle : wakers.handles) {
    // Every outcome but napi_ok leaves nothing to do: a full queue already
    // holds a wake for the same environment, and a closing one wakes nobody.
    static_cast<void>(napi_call_threadsafe_function(handle, nullptr, napi_tsfn_nonblocking));
  }
}

}  // namespace

LibraryLock& processLibraryLock() {
  static LibraryLock& lock = *new LibraryLock(
      [] {
        // Another object's later init may have bound a library without this
        // entry; calling through null would take the host down.
        if (ShutdownFn entry = processSensorApi().shutdown.load(std::memory_order_acquire)) {
          entry();
        }
      },
      // Outside the lanes: the job never waits for the lock, so it holds its
      // thread only while a shutdown runs, and only one shutdown runs at once.
      [](std::function<void()> job) { processLibraryThreads().run(std::move(job)); },
      &wakeArmedWakers);
  return lock;
}

namespace {

// Ample for a shutdown that is working (our providers' take well under a
// millisecond), and short beside the two seconds within which the command
// promises to end when interrupted.
constexpr std::chrono::milliseconds kShutdownGraceAtExit{250};

}  // namespace

void awaitShutdownsAtExit(Napi::Env env) {
  // Node-API's cleanup hooks do not run when process.exit() ends the
  // process, which is how the command ends; the exit event does.
  Napi::Value process = env.Global().Get("process");
  if (!process.IsObject()) return;
  Napi::Value on = process.As<Napi::Object>().Get("on");
  if (!on.IsFunction()) return;
  on.As<Napi::Function>().Call(
      process, {Napi::String::New(env, "exit"),
                Napi::Function::New(env, [](const Napi::CallbackInfo&) {
                  static_cast<void>(processLibraryLock().awaitShutdownsUnderWay(kShutdownGraceAtExit));
                })});
}

struct ReopenWaker::Context {
  std::function<void()> onReopen;
  napi_threadsafe_function handle = nullptr;
  bool live = true;
};

// No environment: it is being torn down, and the object behind the callback
// may be gone.
void ReopenWaker::callJs(Napi::Env env, Napi::Function, Context* context, void*) {
  if (env != nullptr && context->live) context->onReopen();
}

void ReopenWaker::arm(Napi::Env env, std::function<void()> onReopen) {
  if (context != nullptr) return;
  auto created = std::make_unique<Context>(Context{std::move(onReopen)});
  const auto finalize = [](Napi::Env, Context* finished, Context*) {
    forget(finished->handle);
    delete finished;
  };
  // A queue of one: one wake says all there is to say.
  handle = Handle::New(env, "rigwatch:waiting-for-library", 1, 1, created.get(), finalize,
                       created.get());
  context = created.release();
  context->handle = handle;
  ArmedWakers& wakers = armedWakers();
  std::lock_guard<std::mutex> guard(wakers.mutex);
  wakers.handles.insert(handle);
}

void ReopenWaker::disarm() {
  if (context == nullptr) return;
  forget(handle);
  context->live = false;
  // Fails only for a handle its environment is already closing, which lets
  // go of it by itself.
  static_cast<void>(handle.Release());
  handle = Handle();
  context = nullptr;
}

}  // namespace rigwatch
