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
// "driver"?,"source","sensors":[{"label","key","category","unit","source",
// "limits":{...}}]}],"problems"?:[{"file"?,"line"?,"message"}]}
// "key" is the reading's key in the snapshot (rigwatch::snapshotKey); the
// limits are read from their files now.
std::string detailsJson(const std::vector<std::unique_ptr<Item>>& items, const FileReader& files,
                        const std::vector<ConfigProblem>& problems);

}  // namespace rigwatch::linux_provider
