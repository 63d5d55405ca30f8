// How long a refresh waits for one file's read before leaving the file to a
// reader thread: RIGWATCH_READ_BUDGET_MS.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "problem.h"

namespace rigwatch::provider_kit {

constexpr std::chrono::milliseconds kDefaultReadBudget{100};

struct ReadBudget {
  std::chrono::milliseconds limit = kDefaultReadBudget;
  // Set when the text was not a budget, and the default is used instead.
  std::optional<ConfigProblem> problem;
};

// The budget a text of whole milliseconds (1 to 60000) names; empty text is
// the default.
ReadBudget readBudgetFrom(const std::string& text);

}  // namespace rigwatch::provider_kit
