#include "node/text_read_operation.h"

#include <exception>

#include "core/sensor_binding.h"
#include "node/library_access.h"
#include "node/rig_watch.h"

namespace rigwatch {

void TextReadOperation::begin() { owner->queueWhenInited(this); }

void TextReadOperation::send() {
  runCalls(Lane::read, [worker = this, state = owner->state] {
    // Holding the shared lock across the check and the reads keeps shutdown
    // and a rebinding init out until this operation is done with the library.
    LibraryLock& lock = processLibraryLock();
    if (!lock.tryLockShared(worker->libraryRefusedAt)) {
      worker->outcome = Outcome::libraryRefused;
      return;
    }
    if (!state->inited.load(std::memory_order_acquire)) {
      lock.unlockShared();
      worker->outcome = Outcome::ownerNotInited;
      return;
    }
    try {
      worker->text = worker->readLibrary(processSensorApi());
      worker->outcome = Outcome::read;
    } catch (const std::exception& error) {
      worker->text = error.what();
      worker->outcome = Outcome::failed;
    } catch (...) {
      worker->text = "unknown failure while reading the sensor library";
      worker->outcome = Outcome::failed;
    }
    lock.unlockShared();
  });
}

void TextReadOperation::resume() {
  try {
    send();
  } catch (const std::exception& error) {
    Napi::Env env = deferred.Env();
    Napi::HandleScope scope(env);
    deferred.Reject(Napi::Error::New(env, error.what()).Value());
    delete this;
  }
}

void TextReadOperation::complete(Napi::Env env) {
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
  settle(env, [&] {
    if (outcome == Outcome::failed) {
      deferred.Reject(Napi::Error::New(env, text).Value());
    } else {
      // The text may hold NUL bytes; the std::string overload passes its
      // full length.
      deferred.Resolve(Napi::String::New(env, text));
    }
  });
  delete this;
}

}  // namespace rigwatch
