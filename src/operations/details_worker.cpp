#include "operations/details_worker.h"

#include "operations/details_text.h"

namespace rigwatch {

DetailsWorker::DetailsWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject)
    : StringWorker(env, "DetailsWorker", owner, ownerObject) {}

StringWorker::LibraryRead DetailsWorker::libraryRead() const { return &readDetailsText; }

}  // namespace rigwatch
