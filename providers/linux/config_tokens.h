// The lm-sensors configuration text cut into statements, one a line unless
// a backslash continues it, and each statement into the tokens the statement
// and formula parsers read.
#pragma once

#include "on_kit.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rigwatch::linux_provider {

struct ConfigToken {
  enum class Kind {
    Word,    // letters, digits and underscores, not all digits: a keyword or a name
    Quoted,  // a double-quoted name, as written but for its escapes
    Number,  // "10", "10.4" or ".4"
    Symbol,  // one of + - * / ( ) ^ ` @ ,
  };
  Kind kind = Kind::Word;
  std::string text;
};

struct ConfigStatement {
  int line = 0;  // 1-based, the statement's first line
  std::vector<ConfigToken> tokens;
  // Why the statement could not be cut into tokens; its tokens are then
  // incomplete and only the error counts.
  std::string error;
};

// Hands the statements of a file to use in order, one at a time, so that
// the tokens of only one statement exist at once; comments and blank lines
// yield none.
void forEachConfigStatement(std::string_view text,
                            const std::function<void(const ConfigStatement&)>& use);

// A token as a message quotes it.
std::string describe(const ConfigToken& token);

// A statement that does not follow the grammar. It never leaves the reader:
// the statement is reported as a problem and skipped.
class ConfigSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rigwatch::linux_provider
