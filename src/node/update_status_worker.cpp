#include "node/update_status_worker.h"

#include "core/snapshot.h"

namespace rigwatch {

UpdateStatusWorker::UpdateStatusWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject)
    : StringWorker(env, "UpdateStatusWorker", owner, ownerObject) {}

StringWorker::LibraryRead UpdateStatusWorker::libraryRead() const { return &takeSnapshot; }

}  // namespace rigwatch
