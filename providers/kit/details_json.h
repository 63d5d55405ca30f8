// The details text: what the snapshot leaves out (units and limits above
// all), as JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "problem.h"
#include "sensor_item.h"
#include "slow_files.h"

namespace rigwatch::provider_kit {

// {"provider":{"name":...,"version":...},"hardware":[{"name","model"?,
// "driver"?,"source","failed"?,"suspended"?,"suspendedKey"?,"sensors":[{"label","key",
// "category","unit","source","limits":{...},"faultKey"?,
// "unansweredLimits"?:[...],"readApartSince"?}]}],"problems"?:[{"file"?,
// "line"?,"message"}]}
// "key" is the reading's key in the snapshot (rigwatch::snapshotKey), and
// "faultKey" that of its channel's fault, while which it has no reading; the
// limits are read from their files now, through the slow files: a limit
// whose file did not answer within the budget is left out, and named in the
// sensor's "unansweredLimits". An item whose device has a runtime power state
// says whether it sleeps now ("suspended", absent when the state did not
// answer), and under which key the snapshot says so; while it sleeps, or
// may, its limits are left out. "failed" says why an item stopped reading.
std::string detailsJson(const std::string& providerName,
                        const std::vector<std::unique_ptr<Item>>& items, SlowFiles& slow,
                        const std::vector<ConfigProblem>& problems);

}  // namespace rigwatch::provider_kit
