/*
 * Supplies the shared text read operation with its resource name and its text source.
 */
#include "node/details_worker.h"

#include "core/details_text.h"

namespace rigwatch {

DetailsWorker::DetailsWorker(Napi::Env env, RigWatch* owner, Napi::Object ownerObject)
    : TextReadOperation(env, "DetailsWorker", owner, ownerObject) {}

// Catches nothing, so whatever readDetailsText throws reaches the caller.
std::string DetailsWorker::readLibrary(const SensorApi& api) const { return readDetailsText(api); }

}  // namespace rigwatch
