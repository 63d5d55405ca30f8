#include "node/init_worker.h"

#include "node/library_access.h"
#include "node/rig_watch.h"
#include "core/sensor_binding.h"

namespace rigwatch {

InitWorker::InitWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject)
    : LibraryOperation(env, "InitWorker", owner, ownerObject) {}

void InitWorker::begin() {
  runCalls(Lane::init, [state = owner->state] {
    // Binding rewrites the table other operations call through, and
    // initialize must not run beside any other library call.
    LibraryLock& lock = processLibraryLock();
    lock.lockForInit(state.get());
    bool ready = false;
    try {
      SensorApi& api = processSensorApi();
      // A failed load keeps whatever an earlier load bound: that library is
      // still loaded, since nothing ever unloads it.
      bindSensorLibrary(api, kSensorLibraryPath);
      // The lock keeps every other binding out, so the table tested here is
      // the one called through.
      if (hasRequiredEntries(api)) {
        InitializeFn initialize = api.initialize.load(std::memory_order_acquire);
        ready = initialize(state->initMode.load(std::memory_order_acquire)) == 0;
      }
    } catch (...) {
      ready = false;
    }
    lock.unlockAfterInit(state->inited, ready);
  });
}

// The flag as it stands now: a deInit or another init since the calls
// decides.
void InitWorker::complete(Napi::Env env) {
  Napi::HandleScope scope(env);
  settle(env, [&] {
    deferred.Resolve(Napi::Boolean::New(env, owner->state->inited.load(std::memory_order_acquire)));
    owner->resumeWaitingWorkers();
  });
  delete this;
}

}  // namespace rigwatch
