#include "core/details_text.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace rigwatch {

namespace {

struct FreeDeleter {
  void operator()(char* buffer) const { std::free(buffer); }
};

}  // namespace

std::string readDetailsText(const SensorApi& api) {
  const GetDetailsFn getDetails = api.getDetails.load(std::memory_order_acquire);
  if (getDetails == nullptr) return {};

  int32_t size = 0;
  getDetails(nullptr, &size);
  if (size <= 0) return {};
  const auto capacity = static_cast<std::size_t>(size);

  // Zero-filled, so a second call that writes less than it announced (or
  // nothing) can never hand uninitialised heap bytes to JavaScript.
  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(capacity, 1)));
  if (buffer == nullptr) return {};

  // Whatever the library stores in size now is ignored: the buffer's bounds
  // are the ones it was allocated with.
  getDetails(buffer.get(), &size);
  return std::string(buffer.get(), strnlen(buffer.get(), capacity));
}

}  // namespace rigwatch
