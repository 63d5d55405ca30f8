// What the three promise operations share: a worker on the host's pool that
// owns its promise and keeps its rigwatch object alive until it settles.
#pragma once

#include <napi.h>

#include <cstdint>
#include <memory>
#include <string>

#include "addon/library_threads.h"
#include "sensorlib/sensor_api.h"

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
    static_cast<PromiseWorker*>(worker.get())->begin();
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

  // Hands the worker to the host; throws the host's error when it refuses.
  virtual void begin();

  void OnError(const Napi::Error& error) override;
};

// A worker that reads the library for an initialised owner and resolves with
// the text it read. While its owner is not initialised it waits parked on the
// owner, holding no pool thread, and runs once an init of the owner succeeds.
class StringWorker : public PromiseWorker {
 public:
  std::string result;

  // Queues a parked worker again. A host that refuses settles the promise
  // with its error and frees the worker, so nothing is left pending.
  void resume();

 protected:
  using PromiseWorker::PromiseWorker;

  // The library calls of the operation, made under the shared library lock
  // for an owner that is initialised, on a library thread: a plain function,
  // since the worker may be gone by the time a hung call returns.
  using LibraryRead = std::string (*)(const SensorApi& api);
  virtual LibraryRead libraryRead() const = 0;

  void begin() override;
  void Execute() final;
  void OnOK() override;
  void OnWorkComplete(Napi::Env env, napi_status status) override;

 private:
  // Set by Execute when the owner turned out not to be initialised (a
  // deInit came between queueing and running), or when the library lock
  // refused the worker; it then parks again.
  bool ownerNotInited = false;
  bool libraryRefused = false;
  uint64_t libraryRefusedAt = 0;
};

}  // namespace rigwatch
