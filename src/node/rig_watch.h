// The object behind every JavaScript rigwatch instance, with the two rooms
// where its operations wait without a thread (docs/architecture.md).
#pragma once

#include <napi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "node/library_access.h"
#include "node/loop_keep_alive.h"

namespace rigwatch {

class TextReadOperation;

// The part of an object that its library calls use. Shared with them, so a
// call that its environment stopped waiting for stays safe to finish.
struct InitState {
  static constexpr uint32_t kDefaultInitMode = 0x80040;

  std::atomic<uint32_t> initMode{kDefaultInitMode};
  std::atomic<bool> inited{false};
};

class RigWatch : public Napi::ObjectWrap<RigWatch> {
 public:
  static Napi::Function defineClass(Napi::Env env);

  explicit RigWatch(const Napi::CallbackInfo& info);
  // Frees the workers still parked here. Each holds a strong reference to
  // this object, so only the teardown of the environment gets here with any.
  ~RigWatch() override;

  Napi::Value init(const Napi::CallbackInfo& info);
  Napi::Value isInited(const Napi::CallbackInfo& info);
  Napi::Value status(const Napi::CallbackInfo& info);
  Napi::Value spec(const Napi::CallbackInfo& info);
  Napi::Value details(const Napi::CallbackInfo& info);
  Napi::Value deInit(const Napi::CallbackInfo& info);
  void setLogHandler(const Napi::CallbackInfo& info);

  // Readiness gate of the status and details operations, JavaScript thread
  // only. An initialised object sends the worker's read at once; otherwise the
  // worker waits here, holding no thread, until an init of this object
  // succeeds. Throws the host's error when it can do neither.
  void queueWhenInited(TextReadOperation* worker);

  // For a worker that the library lock refused (an init or a shutdown was
  // inside or due): it waits here, holding no thread, until the lock
  // has reopened since refusedAt, then runs again. JavaScript thread only;
  // throws the host's error when it can neither wait nor run.
  void queueWhenLibraryOpens(TextReadOperation* worker, uint64_t refusedAt);

  const std::shared_ptr<InitState> state = std::make_shared<InitState>();

 private:
  // Called on the JavaScript thread when an init of this object completes.
  void resumeWaitingWorkers();
  friend class InitWorker;

  void resumeLibraryWaiters();

  std::vector<TextReadOperation*> waitingWorkers;
  LoopKeepAlive keepAliveWhileWaiting;
  std::vector<TextReadOperation*> libraryWaiters;
  ReopenWaker libraryReopened;
};

}  // namespace rigwatch
