#pragma once

#include "node/text_read_operation.h"

namespace rigwatch {

// Resolves with the sensor library's details text, passed through unchanged.
class DetailsWorker : public TextReadOperation {
 public:
  DetailsWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject);

 protected:
  std::string readLibrary(const SensorApi& api) const override;
};

}  // namespace rigwatch
