#include "device_power.h"

#include <array>
#include <string_view>
#include <utility>

#include "text_values.h"

namespace rigwatch::provider_kit {

namespace {

// Only this one: "suspending" and "resuming" last as long as a driver's
// callback runs, and a device in "error" or "unsupported" is not put to
// sleep at all.
constexpr std::string_view kSuspended = "suspended";

// The longest state the kernel writes is "unsupported".
constexpr std::size_t kStateCapacity = 32;

}  // namespace

bool saysSuspended(std::string_view state) { return trimmed(state) == kSuspended; }

DevicePower::DevicePower(std::string statusPath, std::size_t sensor)
    : path(std::move(statusPath)), file({path}), suspendedSensor(sensor) {}

bool DevicePower::suspended(const FileReader& files) {
  std::array<char, kStateCapacity> buffer;
  // Its own folder only: the item's other files wait for the answer.
  file.beginRefresh(files);
  const long length = file[0].read(files, buffer.data(), buffer.size());
  return length >= 0 &&
         saysSuspended(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

}  // namespace rigwatch::provider_kit
