#include "node/loop_keep_alive.h"

namespace rigwatch {

void LoopKeepAlive::hold(Napi::Env env) {
  if (holding) return;
  handle = Handle::New(env, "rigwatch:waiting-for-init", 0, 1);
  holding = true;
}

void LoopKeepAlive::release() {
  if (!holding) return;
  // Fails only for a handle its environment is already closing, which lets
  // go of it by itself.
  static_cast<void>(handle.Release());
  handle = Handle();
  holding = false;
}

}  // namespace rigwatch
