/*
 * Takes an operation to a library thread and back. runCalls registers it with the channel, then
 * hands over a job that makes the calls and delivers it, or deletes it after teardown.
 */
#include "node/library_operation.h"

#include <utility>

#include "core/library_threads.h"
#include "node/module_state.h"

namespace rigwatch {

LibraryOperation::LibraryOperation(Napi::Env env, const char* resourceName, RigWatch* owner,
                                   Napi::Object ownerObject)
    : deferred(env),
      owner(owner),
      ownerRef(Napi::Persistent(ownerObject)),
      asyncContext(std::in_place, env, resourceName, Napi::Object::New(env)),
      completions(moduleState(env).completions) {}

// Both are emptied here because the destructor may later run on a library thread.
void LibraryOperation::abandon() {
  ownerRef.Reset();
  asyncContext.reset();
}

void LibraryOperation::runCalls(Lane lane, std::function<void()> calls) {
  Napi::Env env = ownerRef.Env();
  completions->expect(env, this);
  // The job copies the channel pointer, since a delivered operation may be deleted before
  // deliver() returns.
  auto job = [operation = this, completions = completions, calls = std::move(calls)] {
    calls();
    // Undelivered once the environment has been torn down: nothing will see
    // the promise settle, and the operation has let go of its values.
    if (!completions->deliver(operation)) delete operation;
  };
  try {
    (lane == Lane::read ? processLibraryReads() : processLibraryInits()).run(std::move(job));
  } catch (...) {
    // When begin() throws, start() frees the operation, and a pending entry would dangle.
    completions->forget(env, this);
    throw;
  }
}

void LibraryOperation::settle(Napi::Env env, const std::function<void()>& settleDeferred) {
  try {
    Napi::CallbackScope callbackScope(env, *asyncContext);
    settleDeferred();
  } catch (const Napi::Error& error) {
    error.ThrowAsJavaScriptException();
  }
}

}  // namespace rigwatch
