#include "node/loop_keep_alive.h"

namespace rigwatch {

namespace {
void neverCalled(napi_env, napi_value, void*, void*) {}
}  // namespace

void LoopKeepAlive::hold(Napi::Env env) {
  if (handle != nullptr) return;
  Napi::String name = Napi::String::New(env, "rigwatch:waiting-for-init");
  napi_status status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr,
                                                       nullptr, nullptr, neverCalled, &handle);
  if (status != napi_ok) {
    handle = nullptr;
    NAPI_THROW_VOID(Napi::Error::New(env));
  }
}

void LoopKeepAlive::release() {
  if (handle == nullptr) return;
  napi_release_threadsafe_function(handle, napi_tsfn_release);
  handle = nullptr;
}

}  // namespace rigwatch
