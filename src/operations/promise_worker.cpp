#include "operations/promise_worker.h"

#include "addon/module_state.h"

namespace rigwatch {

PromiseWorker::PromiseWorker(Napi::Env env, const char* resourceName, RigWatch* owner,
                             Napi::Object ownerObject)
    : Napi::AsyncWorker(env, resourceName),
      deferred(env),
      owner(owner),
      ownerRef(Napi::Persistent(ownerObject)),
      libraryCalls(moduleState(env).libraryCalls) {}

void PromiseWorker::OnError(const Napi::Error& error) { deferred.Reject(error.Value()); }

}  // namespace rigwatch
