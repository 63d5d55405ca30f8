#include "operations/string_worker.h"

#include <exception>
#include <utility>

#include "addon/library_access.h"
#include "addon/library_threads.h"
#include "addon/module_state.h"
#include "addon/rig_watch.h"
#include "sensorlib/sensor_binding.h"

namespace rigwatch {

StringWorker::StringWorker(Napi::Env env, const char* resourceName, RigWatch* owner,
                           Napi::Object ownerObject)
    : deferred(env),
      owner(owner),
      ownerRef(Napi::Persistent(ownerObject)),
      asyncContext(std::in_place, env, resourceName, Napi::Object::New(env)),
      completions(moduleState(env).completions) {}

void StringWorker::startWhenInited() { owner->queueWhenInited(this); }

void StringWorker::send() {
  Napi::Env env = ownerRef.Env();
  completions->expect(env, this);
  try {
    sendRead();
  } catch (...) {
    completions->forget(env, this);
    throw;
  }
}

void StringWorker::sendRead() {
  // A plain function and the shared state only, besides this worker, which
  // nothing frees while the read runs.
  processLibraryReads().run([worker = this, read = libraryRead(), state = owner->state,
                             completions = completions] {
    // Holding the shared lock across the check and the reads keeps shutdown
    // and a rebinding init out until this operation is done with the library.
    LibraryLock& lock = processLibraryLock();
    if (!lock.tryLockShared(worker->libraryRefusedAt)) {
      worker->outcome = Outcome::libraryRefused;
    } else if (!state->inited.load(std::memory_order_acquire)) {
      lock.unlockShared();
      worker->outcome = Outcome::ownerNotInited;
    } else {
      try {
        worker->text = read(processSensorApi());
        worker->outcome = Outcome::read;
      } catch (const std::exception& error) {
        worker->text = error.what();
        worker->outcome = Outcome::failed;
      } catch (...) {
        worker->text = "unknown failure while reading the sensor library";
        worker->outcome = Outcome::failed;
      }
      lock.unlockShared();
    }
    // Undelivered once the environment has been torn down: nothing will see
    // the promise settle, and the worker has let go of its values.
    if (!completions->deliver(worker)) delete worker;
  });
}

void StringWorker::abandon() {
  ownerRef.Reset();
  asyncContext.reset();
}

void StringWorker::resume() {
  try {
    send();
  } catch (const std::exception& error) {
    Napi::Env env = ownerRef.Env();
    Napi::HandleScope scope(env);
    deferred.Reject(Napi::Error::New(env, error.what()).Value());
    delete this;
  }
}

void StringWorker::complete(Napi::Env env) {
  Napi::HandleScope scope(env);
  try {
    if (outcome == Outcome::libraryRefused) {
      owner->queueWhenLibraryOpens(this, libraryRefusedAt);
      return;  // still pending: neither settled nor freed
    }
    if (outcome == Outcome::ownerNotInited) {
      owner->queueWhenInited(this);
      return;
    }
  } catch (const Napi::Error& error) {
    text = error.Message();
    outcome = Outcome::failed;
  }
  settle(env);
  delete this;
}

// In the scope of the operation's async resource, as a pool worker's
// completion would be. A failure to make the string or to settle is thrown
// into JavaScript, and the promise stays unsettled.
void StringWorker::settle(Napi::Env env) {
  try {
    Napi::CallbackScope callbackScope(env, *asyncContext);
    if (outcome == Outcome::failed) {
      deferred.Reject(Napi::Error::New(env, text).Value());
    } else {
      // The text may hold NUL bytes; the std::string overload passes its
      // full length.
      deferred.Resolve(Napi::String::New(env, text));
    }
  } catch (const Napi::Error& error) {
    error.ThrowAsJavaScriptException();
  }
}

}  // namespace rigwatch
