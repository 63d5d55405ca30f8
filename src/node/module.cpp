// Module entry: registers the module "addon" when the host loads this file
// and publishes the rigwatch class on its exports.
#include <napi.h>

#include "node/module_state.h"
#include "node/rig_watch.h"

namespace rigwatch {
namespace {

Napi::Object initModule(Napi::Env env, Napi::Object exports) {
  Napi::Function constructor = RigWatch::defineClass(env);
  // The instance-data finalizer deletes the state with the environment.
  auto* state = new ModuleState();
  env.SetInstanceData<ModuleState>(state);
  state->constructor = Napi::Persistent(constructor);
  state->completions = CompletionChannel::open(env);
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
