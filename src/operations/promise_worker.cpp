#include "operations/promise_worker.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "addon/library_access.h"
#include "addon/module_state.h"
#include "addon/rig_watch.h"
#include "sensorlib/sensor_binding.h"

namespace rigwatch {

PromiseWorker::PromiseWorker(Napi::Env env, const char* resourceName, RigWatch* owner,
                             Napi::Object ownerObject)
    : Napi::AsyncWorker(env, resourceName),
      deferred(env),
      owner(owner),
      ownerRef(Napi::Persistent(ownerObject)),
      libraryCalls(moduleState(env).libraryCalls) {}

void PromiseWorker::begin() { Queue(); }

void PromiseWorker::OnError(const Napi::Error& error) { deferred.Reject(error.Value()); }

void StringWorker::begin() { owner->queueWhenInited(this); }

void StringWorker::resume() {
  try {
    Queue();
  } catch (const Napi::Error& error) {
    OnError(error);
    Destroy();
  }
}

void StringWorker::Execute() {
  // Holding the shared lock across the check and the reads keeps shutdown
  // and a rebinding init out until this operation is done with the library.
  // Taken here, so a refused or waiting worker costs no library thread.
  LibraryLock& lock = processLibraryLock();
  libraryRefused = !lock.tryLockShared(libraryRefusedAt);
  if (libraryRefused) return;
  ownerNotInited = !owner->state->inited.load(std::memory_order_acquire);
  if (ownerNotInited) {
    lock.unlockShared();
    return;
  }
  // Filled on the library thread and read here only once the call finished.
  struct Outcome {
    std::string text;
    std::optional<std::string> error;
  };
  auto outcome = std::make_shared<Outcome>();
  const bool finished = libraryCalls->run([read = libraryRead(), outcome] {
    try {
      outcome->text = read(processSensorApi());
    } catch (const std::exception& error) {
      outcome->error = error.what();
    } catch (...) {
      outcome->error = "unknown failure while reading the sensor library";
    }
    processLibraryLock().unlockShared();
  });
  // Unfinished only when the environment is exiting: nothing will see the
  // promise settle.
  if (!finished) return;
  if (outcome->error) throw std::runtime_error(*outcome->error);
  result = std::move(outcome->text);
}

// The text may hold NUL bytes; the std::string overload passes its full length.
void StringWorker::OnOK() { deferred.Resolve(Napi::String::New(Env(), result)); }

void StringWorker::OnWorkComplete(Napi::Env env, napi_status status) {
  if (status != napi_cancelled && (ownerNotInited || libraryRefused)) {
    const bool refused = std::exchange(libraryRefused, false);
    ownerNotInited = false;
    Napi::HandleScope scope(env);
    try {
      if (refused) {
        owner->queueWhenLibraryOpens(this, libraryRefusedAt);
      } else {
        owner->queueWhenInited(this);
      }
      return;  // still pending: neither settled nor destroyed
    } catch (const Napi::Error& error) {
      SetError(error.Message());
    }
  }
  Napi::AsyncWorker::OnWorkComplete(env, status);
}

}  // namespace rigwatch
