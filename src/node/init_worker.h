#pragma once

#include "node/library_operation.h"

namespace rigwatch {

// Loads and binds the sensor library, then initialises it with the owner's
// mode; resolves with whether the owner is initialised. Never rejects.
class InitWorker : public LibraryOperation {
 public:
  InitWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject);

  void complete(Napi::Env env) override;

 protected:
  void begin() override;
};

}  // namespace rigwatch
