// Module entry: registers the module "addon" when the host loads this file
// and publishes the rigwatch class on its exports.
#include <napi.h>

#include "addon/module_state.h"
#include "addon/rig_watch.h"

namespace rigwatch {
namespace {

// The process's exit waits for nothing of ours: when the environment exits,
// operations stop waiting for library calls that have not returned.
void giveUpLibraryCallsOnExit(Napi::Env env, LibraryCalls* calls) {
  Napi::Value process = env.Global().Get("process");
  if (!process.IsObject()) return;
  Napi::Value on = process.As<Napi::Object>().Get("on");
  if (!on.IsFunction()) return;
  on.As<Napi::Function>().Call(
      process, {Napi::String::New(env, "exit"),
                Napi::Function::New(
                    env, [calls](const Napi::CallbackInfo&) { calls->environmentExiting(); },
                    "rigwatchExit")});
}

Napi::Object initModule(Napi::Env env, Napi::Object exports) {
  Napi::Function constructor = RigWatch::defineClass(env);
  // The instance-data finalizer deletes the state with the environment.
  auto* state = new ModuleState();
  env.SetInstanceData<ModuleState>(state);
  state->constructor = Napi::Persistent(constructor);
  state->completions = CompletionChannel::open(env);
  giveUpLibraryCallsOnExit(env, state->libraryCalls.get());
  exports.Set("rigwatch", constructor);
  return exports;
}

napi_value registerModule(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, initModule);
}

napi_module addonModule = {
    1,               // nm_version
    0,               // nm_flags
    __FILE__,        // nm_filename
    registerModule,  // nm_register_func
    "addon",         // nm_modname
    nullptr,         // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

// Registration happens from a static initializer when the host loads the
// file; the module exports no symbol of its own.
struct ModuleRegistration {
  ModuleRegistration() { napi_module_register(&addonModule); }
} moduleRegistration;

}  // namespace
}  // namespace rigwatch
