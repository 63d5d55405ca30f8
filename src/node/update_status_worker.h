#pragma once

#include "core/key_decoding.h"
#include "node/text_read_operation.h"

namespace rigwatch {

// Resolves with the snapshot text of every hardware item's readings, its
// keys that are not UTF-8 handled as nonUtf8 says.
class UpdateStatusWorker : public TextReadOperation {
 public:
  UpdateStatusWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject, NonUtf8Keys nonUtf8);

 protected:
  std::string readLibrary(const SensorApi& api) const override;

 private:
  const NonUtf8Keys nonUtf8;
};

}  // namespace rigwatch
