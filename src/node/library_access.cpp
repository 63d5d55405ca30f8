#include "node/library_access.h"

#include <mutex>
#include <unordered_set>
#include <utility>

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
    // A full queue already holds a wake for the same environment.
    napi_call_threadsafe_function(handle, nullptr, napi_tsfn_nonblocking);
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
      &wakeArmedWakers);
  return lock;
}

struct ReopenWaker::Context {
  std::function<void()> onReopen;
  napi_threadsafe_function handle = nullptr;
  bool live = true;
};

void ReopenWaker::arm(Napi::Env env, std::function<void()> onReopen) {
  if (handle != nullptr) return;
  auto* created = new Context{std::move(onReopen)};
  Napi::String name = Napi::String::New(env, "rigwatch:waiting-for-library");
  const auto finalize = [](napi_env, void* data, void*) {
    auto* finished = static_cast<Context*>(data);
    forget(finished->handle);
    delete finished;
  };
  // env is null when the environment is being torn down and the object
  // behind the callback may be gone.
  const auto callJs = [](napi_env env, napi_value, void* data, void*) {
    auto* target = static_cast<Context*>(data);
    if (env != nullptr && target->live) target->onReopen();
  };
  napi_status status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 1, 1, created,
                                                       finalize, created, callJs, &created->handle);
  if (status != napi_ok) {
    delete created;
    NAPI_THROW_VOID(Napi::Error::New(env));
  }
  handle = created->handle;
  context = created;
  ArmedWakers& wakers = armedWakers();
  std::lock_guard<std::mutex> guard(wakers.mutex);
  wakers.handles.insert(handle);
}

void ReopenWaker::disarm() {
  if (handle == nullptr) return;
  forget(handle);
  context->live = false;
  napi_release_threadsafe_function(handle, napi_tsfn_release);
  handle = nullptr;
  context = nullptr;
}

}  // namespace rigwatch
