// What the addon keeps per environment, as the environment's instance data.
#pragma once

#include <napi.h>

#include <memory>

#include "node/completion_channel.h"

namespace rigwatch {

struct ModuleState {
  // Kept only so the class stays alive for the life of the environment.
  Napi::FunctionReference constructor;
  // Where the operations' library calls report back.
  std::shared_ptr<CompletionChannel> completions;
};

inline ModuleState& moduleState(Napi::Env env) { return *env.GetInstanceData<ModuleState>(); }

}  // namespace rigwatch
