// What the status and details operations share: a read of the library for
// an initialised owner that resolves with the text it read.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>

#include "core/sensor_binding.h"
#include "node/library_operation.h"

namespace rigwatch {

class TextReadOperation : public LibraryOperation {
 public:
  // JavaScript thread: hands the read to a library thread.
  void send();
  // JavaScript thread: sends a parked worker again. Should that fail, the
  // promise rejects with the error and the worker is freed, so nothing is
  // left pending.
  void resume();

  void complete(Napi::Env env) override;

 protected:
  using LibraryOperation::LibraryOperation;

  // The library calls of the operation, made under the shared library lock
  // for an owner that is initialised, on a library thread: plain fields of
  // the operation only, never its JavaScript values.
  virtual std::string readLibrary(const SensorApi& api) const = 0;

  void begin() override;

 private:
  // How the read ended. A refused read (an init or a shutdown was inside or
  // due) and one whose owner was no longer initialised (a deInit came
  // between sending and running) park again.
  enum class Outcome { read, failed, ownerNotInited, libraryRefused };

  // Written on the library thread, read on the JavaScript thread once the
  // channel has delivered the completion.
  Outcome outcome = Outcome::read;
  std::string text;  // the text read, or the failure's message
  uint64_t libraryRefusedAt = 0;
};

}  // namespace rigwatch
