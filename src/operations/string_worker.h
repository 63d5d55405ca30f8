// What the status and details operations share: a read of the library for
// an initialised owner that resolves with the text it read. The read runs on
// a library thread and its outcome comes back through the environment's
// completion channel; no thread of the host's pool is involved, so starting
// one wakes no pool thread and a hung read holds none.
#pragma once

#include <napi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "addon/completion_channel.h"
#include "sensorlib/sensor_api.h"

namespace rigwatch {

class RigWatch;

class StringWorker : public Completion {
 public:
  // Starts a new Worker for the call's object and returns its promise. A
  // worker that cannot be started is freed here, releasing its object.
  template <typename Worker>
  static Napi::Value start(const Napi::CallbackInfo& info, RigWatch* owner) {
    auto worker = std::make_unique<Worker>(info.Env(), owner, info.This().As<Napi::Object>());
    Napi::Promise promise = worker->deferred.Promise();
    worker->startWhenInited();
    worker.release();  // settles and deletes itself from here
    return promise;
  }

  ~StringWorker() override = default;
  StringWorker(const StringWorker&) = delete;
  StringWorker& operator=(const StringWorker&) = delete;

  // JavaScript thread: hands the read to a library thread.
  void send();
  // JavaScript thread: sends a parked worker again. Should that fail, the
  // promise rejects with the error and the worker is freed, so nothing is
  // left pending.
  void resume();

  void complete(Napi::Env env) override;
  void abandon() override;

 protected:
  StringWorker(Napi::Env env, const char* resourceName, RigWatch* owner, Napi::Object ownerObject);

  // The library calls of the operation, made under the shared library lock
  // for an owner that is initialised, on a library thread.
  using LibraryRead = std::string (*)(const SensorApi& api);
  virtual LibraryRead libraryRead() const = 0;

 private:
  // How the read ended. A refused read (an init or a shutdown was inside or
  // due) and one whose owner was no longer initialised (a deInit came
  // between sending and running) park again.
  enum class Outcome { read, failed, ownerNotInited, libraryRefused };

  void startWhenInited();
  void sendRead();
  void settle(Napi::Env env);

  Napi::Promise::Deferred deferred;
  RigWatch* const owner;
  Napi::ObjectReference ownerRef;
  // The async resource of the operation, named for it, in whose scope the
  // promise settles. Empty once abandoned.
  std::optional<Napi::AsyncContext> asyncContext;
  const std::shared_ptr<CompletionChannel> completions;

  // Written on the library thread, read on the JavaScript thread once the
  // channel has delivered the completion.
  Outcome outcome = Outcome::read;
  std::string text;  // the text read, or the failure's message
  uint64_t libraryRefusedAt = 0;
};

}  // namespace rigwatch
