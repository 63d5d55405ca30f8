// The details text: what the snapshot leaves out (units and limits above
// all), as JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "file_reader.h"
#include "sensor_item.h"
#include "sensors_config.h"

namespace rigwatch::linux_provider {

// {"provider":{"name":...,"version":...},"hardware":[{"name","model"?,
// "driver"?,"source","suspended"?,"suspendedKey"?,"sensors":[{"label","key",
// "category","unit","source","limits":{...}}]}],"problems"?:[{"file"?,
// "line"?,"message"}]}
// "key" is the reading's key in the snapshot (rigwatch::snapshotKey); the
// limits are read from their files now. An item whose device has a runtime
// power state says whether it sleeps now, and under which key the snapshot
// says so; while it sleeps, its limits are left out.
std::string detailsJson(const std::vector<std::unique_ptr<Item>>& items, const FileReader& files,
                        const std::vector<ConfigProblem>& problems);

}  // namespace rigwatch::linux_provider
