#include "node/rig_watch.h"

#include <utility>

#include "node/details_worker.h"
#include "node/init_worker.h"
#include "node/status_options.h"
#include "node/update_status_worker.h"

namespace rigwatch {

Napi::Function RigWatch::defineClass(Napi::Env env) {
  return DefineClass(env, "rigwatch",
                     {
                         InstanceMethod<&RigWatch::init>("init", napi_default),
                         InstanceMethod<&RigWatch::isInited>("isInited", napi_default),
                         InstanceMethod<&RigWatch::status>("status", napi_default),
                         InstanceMethod<&RigWatch::spec>("spec", napi_default),
                         InstanceMethod<&RigWatch::details>("details", napi_default),
                         InstanceMethod<&RigWatch::deInit>("deInit", napi_default),
                         InstanceMethod<&RigWatch::setLogHandler>("setLogHandler", napi_default),
                     });
}

RigWatch::RigWatch(const Napi::CallbackInfo& info) : Napi::ObjectWrap<RigWatch>(info) {}

RigWatch::~RigWatch() {
  for (TextReadOperation* worker : waitingWorkers) delete worker;
  for (TextReadOperation* worker : libraryWaiters) delete worker;
}

Napi::Value RigWatch::init(const Napi::CallbackInfo& info) {
  // Stored before the worker exists, so the mode sticks even when starting
  // the operation fails; a non-number throws the host's TypeError first.
  state->initMode.store(info[0].As<Napi::Number>().Uint32Value(), std::memory_order_release);
  return LibraryOperation::start<InitWorker>(info, this);
}

Napi::Value RigWatch::isInited(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), state->inited.load(std::memory_order_acquire));
}

Napi::Value RigWatch::status(const Napi::CallbackInfo& info) {
  // Read before the operation exists: a bad option throws with no promise.
  return LibraryOperation::start<UpdateStatusWorker>(info, this, statusOptions(info));
}

Napi::Value RigWatch::spec(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value RigWatch::details(const Napi::CallbackInfo& info) {
  return LibraryOperation::start<DetailsWorker>(info, this);
}

Napi::Value RigWatch::deInit(const Napi::CallbackInfo& info) {
  // Never waits for calls inside the library and never calls it: the lock
  // hands the shutdown to a library thread when nothing is inside, and
  // otherwise leaves it to the last call out. An init of this object that
  // is inside finishes first and is then shut down.
  processLibraryLock().deInit(state->inited, state.get());
  return Napi::Boolean::New(info.Env(), true);
}

// Accepted for callers that pass a handler; the addon writes no log, so the
// handler is neither kept nor called.
void RigWatch::setLogHandler(const Napi::CallbackInfo&) {}

void RigWatch::queueWhenInited(TextReadOperation* worker) {
  // The flag is only set on a library thread before the completion that calls
  // resumeWaitingWorkers, so a worker that reads it clear here is parked in
  // time to be resumed.
  if (state->inited.load(std::memory_order_acquire)) {
    worker->send();
    return;
  }
  keepAliveWhileWaiting.hold(Env());
  waitingWorkers.push_back(worker);
}

void RigWatch::resumeWaitingWorkers() {
  if (!state->inited.load(std::memory_order_acquire) || waitingWorkers.empty()) return;
  std::vector<TextReadOperation*> resumed = std::exchange(waitingWorkers, {});
  keepAliveWhileWaiting.release();
  for (TextReadOperation* worker : resumed) worker->resume();
}

void RigWatch::queueWhenLibraryOpens(TextReadOperation* worker, uint64_t refusedAt) {
  libraryReopened.arm(Env(), [this] { resumeLibraryWaiters(); });
  libraryWaiters.push_back(worker);
  // Armed before this look, so a reopening that comes after it wakes us.
  if (processLibraryLock().reopenings() != refusedAt) resumeLibraryWaiters();
}

void RigWatch::resumeLibraryWaiters() {
  std::vector<TextReadOperation*> resumed = std::exchange(libraryWaiters, {});
  libraryReopened.disarm();
  for (TextReadOperation* worker : resumed) worker->resume();
}

}  // namespace rigwatch
