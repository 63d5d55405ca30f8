// Module entry: the module "addon", which publishes the rigwatch class on its
// exports. docs/architecture.md tells what each environment keeps.
#include <napi.h>

#include "node/library_access.h"
#include "node/module_state.h"
#include "node/rig_watch.h"

namespace {

Napi::Object initModule(Napi::Env env, Napi::Object exports) {
  using namespace rigwatch;
  Napi::Function constructor = RigWatch::defineClass(env);
  // The instance-data finalizer deletes the state with the environment.
  auto* state = new ModuleState();
  env.SetInstanceData<ModuleState>(state);
  state->constructor = Napi::Persistent(constructor);
  state->completions = CompletionChannel::open(env);
  exports.Set("rigwatch", constructor);
  awaitShutdownsAtExit(env);
  return exports;
}

}  // namespace

// Exports the entries a Node-API host looks up by name when it loads the
// file; nothing runs before the host asks.
NODE_API_MODULE(addon, initModule)
