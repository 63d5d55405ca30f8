// The details text: what the snapshot leaves out (units above all), as JSON.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sensor_item.h"

namespace rigwatch::linux_provider {

// {"provider":{"name":...,"version":...},"hardware":[{"name","model"?,
// "driver"?,"source","sensors":[{"label","key","category","unit","source"}]}]}
// "key" is the reading's key in the snapshot (rigwatch::snapshotKey).
std::string detailsJson(const std::vector<std::unique_ptr<Item>>& items);

}  // namespace rigwatch::linux_provider
