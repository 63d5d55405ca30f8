// The init operation's frame: a worker on the host's pool that owns its
// promise and keeps its rigwatch object alive until it settles.
#pragma once

#include <napi.h>

#include <memory>

#include "addon/library_threads.h"

namespace rigwatch {

class RigWatch;

class PromiseWorker : public Napi::AsyncWorker {
 public:
  // Starts a new Worker for the call's object and returns its promise. A
  // worker that cannot be started is freed here, releasing its object.
  template <typename Worker>
  static Napi::Value start(const Napi::CallbackInfo& info, RigWatch* owner) {
    auto worker = std::make_unique<Worker>(info.Env(), owner, info.This().As<Napi::Object>());
    Napi::Promise promise = worker->deferred.Promise();
    worker->Queue();  // throws the host's error when it refuses
    worker.release();  // the host's work item owns it from here; it deletes itself
    return promise;
  }

  Napi::Promise::Deferred deferred;
  RigWatch* owner;
  Napi::ObjectReference ownerRef;
  // Where Execute makes its library calls.
  std::shared_ptr<LibraryCalls> libraryCalls;

 protected:
  PromiseWorker(Napi::Env env, const char* resourceName, RigWatch* owner, Napi::Object ownerObject);

  void OnError(const Napi::Error& error) override;
};

}  // namespace rigwatch
