#include "node/update_status_worker.h"

#include "core/snapshot.h"

namespace rigwatch {

UpdateStatusWorker::UpdateStatusWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject,
                                       NonUtf8Keys nonUtf8)
    : TextReadOperation(env, "UpdateStatusWorker", owner, ownerObject), nonUtf8(nonUtf8) {}

std::string UpdateStatusWorker::readLibrary(const SensorApi& api) const {
  return takeSnapshot(api, nonUtf8);
}

}  // namespace rigwatch
