// What the addon keeps per environment, as the environment's instance data.
#pragma once

#include <napi.h>

#include <memory>

#include "addon/completion_channel.h"
#include "addon/library_threads.h"

namespace rigwatch {

struct ModuleState {
  // Kept only so the class stays alive for the life of the environment.
  Napi::FunctionReference constructor;
  // Shared with the operations waiting for their calls, which may outlive
  // the environment's teardown by a moment.
  std::shared_ptr<LibraryCalls> libraryCalls = std::make_shared<LibraryCalls>();
  // Where the status and details reads report back.
  std::shared_ptr<CompletionChannel> completions;
};

inline ModuleState& moduleState(Napi::Env env) { return *env.GetInstanceData<ModuleState>(); }

}  // namespace rigwatch
