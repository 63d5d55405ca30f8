#pragma once

#include "node/string_worker.h"

namespace rigwatch {

// Resolves with the snapshot text of every hardware item's readings.
class UpdateStatusWorker : public StringWorker {
 public:
  UpdateStatusWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject);

 protected:
  LibraryRead libraryRead() const override;
};

}  // namespace rigwatch
