// The formulas of compute and set statements: + - * / with the usual
// precedence, unary -, ^ (exp) and ` (ln) binding tighter, parentheses, `@`
// for the raw value, numbers and names.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "config_tokens.h"
#include "sensors_config.h"
#include "on_kit.h"

namespace rigwatch::linux_provider {

// Reads the formula that begins at tokens[position], as far as it goes (to
// a ',' or the end of the statement), and moves position past it. Throws
// ConfigSyntaxError when no formula begins there or it is cut short.
std::shared_ptr<const ComputeFormula> parseFormula(const std::vector<ConfigToken>& tokens,
                                                   std::size_t& position);

}  // namespace rigwatch::linux_provider
