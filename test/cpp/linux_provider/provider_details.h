// The details text of a provider as a host reads it, both calls of the size
// protocol, parsed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "provider.h"

namespace rigwatch::linux_provider {

inline nlohmann::json detailsOf(const Provider& provider) {
  int32_t size = 0;
  provider.details(nullptr, &size);
  std::string text(static_cast<std::size_t>(size), '\0');
  provider.details(text.data(), &size);
  return nlohmann::json::parse(text.c_str());
}

}  // namespace rigwatch::linux_provider
