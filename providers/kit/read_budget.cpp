/*
 * Turns the setting's text into a budget; text it rejects gives the default limit and a problem to
 * report.
 */
#include "read_budget.h"

#include <charconv>

namespace rigwatch::provider_kit {

namespace {

constexpr long kMostMilliseconds = 60000;

}  // namespace

ReadBudget readBudgetFrom(const std::string& text) {
  ReadBudget budget;
  if (text.empty()) return budget;
  long milliseconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, milliseconds);
  // Parsing must use up the whole text: "250ms" stops at the m and is refused, as are a leading
  // space or plus sign and a number too large for long.
  if (error == std::errc() && stop == end && milliseconds >= 1 &&
      milliseconds <= kMostMilliseconds) {
    budget.limit = std::chrono::milliseconds(milliseconds);
    return budget;
  }
  budget.problem = ConfigProblem{"", 0,
                                 "RIGWATCH_READ_BUDGET_MS is \"" + text +
                                     "\", not a whole number of milliseconds from 1 to " +
                                     std::to_string(kMostMilliseconds) + "; " +
                                     std::to_string(kDefaultReadBudget.count()) + " is used"};
  return budget;
}

}  // namespace rigwatch::provider_kit
