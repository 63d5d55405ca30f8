// What is wrong with the provider's setup, for the details' "problems": a
// line of a configuration file, a file that cannot be read, a setting out of
// range.
#pragma once

#include <string>

namespace rigwatch::provider_kit {

struct ConfigProblem {
  std::string file;  // empty for a problem of no file (a setting)
  int line = 0;      // 1-based; the first line of a continued statement; 0 for the whole file
  std::string message;
};

}  // namespace rigwatch::provider_kit
