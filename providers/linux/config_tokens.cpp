#include "config_tokens.h"

#include <optional>

namespace rigwatch::linux_provider {

namespace {

constexpr std::string_view kSymbols = "+-*/()^`@,";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWordCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<int> digitValue(char c, int base) {
  int value = base;
  if (isDigit(c)) value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (value >= base) return std::nullopt;
  return value;
}

class Lexer {
 public:
  Lexer(std::string_view text, const std::function<void(const ConfigStatement&)>& use)
      : text(text), use(use) {}

  void statements() {
    while (at < text.size()) {
      const char c = text[at];
      if (c == '\n') {
        endStatement();
        ++at;
        ++line;
      } else if (isBlank(c)) {
        ++at;
      } else if (c == '#') {
        at = lineEnd(at);
      } else if (c == '\\') {
        continuation();
      } else if (c == '"') {
        quoted();
      } else if (isWordCharacter(c) || c == '.') {
        wordOrNumber();
      } else if (kSymbols.find(c) != std::string_view::npos) {
        add(ConfigToken::Kind::Symbol, std::string(1, c));
        ++at;
      } else {
        fail(std::string("unexpected character '") + c + "'");
      }
    }
    endStatement();
  }

 private:
  std::size_t lineEnd(std::size_t from) const {
    const std::size_t newline = text.find('\n', from);
    return newline == std::string_view::npos ? text.size() : newline;
  }

  // Whether the line ending at `end` continues on the next one: its last
  // character other than blanks is a backslash.
  bool continues(std::size_t from, std::size_t end) const {
    while (end > from && isBlank(text[end - 1])) --end;
    return end > from && text[end - 1] == '\\';
  }

  void begin() {
    if (current.tokens.empty() && current.error.empty()) current.line = line;
  }

  void add(ConfigToken::Kind kind, std::string tokenText) {
    begin();
    current.tokens.push_back({kind, std::move(tokenText)});
  }

  void endStatement() {
    if (!current.tokens.empty() || !current.error.empty()) use(current);
    current = {};
  }

  // The rest of the statement, continued lines included, is not read: what
  // follows an error would only report errors of its own.
  void fail(std::string message) {
    begin();
    current.error = std::move(message);
    for (;;) {
      const std::size_t end = lineEnd(at);
      if (end == text.size() || !continues(at, end)) {
        at = end;
        return;
      }
      at = end + 1;
      ++line;
    }
  }

  void continuation() {
    std::size_t next = at + 1;
    while (next < text.size() && isBlank(text[next])) ++next;
    if (next < text.size() && text[next] != '\n') {
      fail("a backslash continues a statement only at the end of a line");
      return;
    }
    if (next == text.size()) {
      at = next;
      return;
    }
    at = next + 1;
    ++line;
  }

  void quoted() {
    begin();
    std::string value;
    ++at;
    while (at < text.size() && text[at] != '\n') {
      const char c = text[at];
      if (c == '"') {
        ++at;
        add(ConfigToken::Kind::Quoted, std::move(value));
        return;
      }
      if (c != '\\') {
        value += c;
        ++at;
        continue;
      }
      if (at + 1 >= text.size() || text[at + 1] == '\n') {
        ++at;
        break;
      }
      const std::optional<char> escaped = escape();
      if (!escaped) return;
      value += *escaped;
    }
    fail("a quoted name does not end on its line");
  }

  // The character of the escape at `at` (a backslash), moving past it.
  std::optional<char> escape() {
    const char c = text[at + 1];
    at += 2;
    switch (c) {
      case '"':
      case '\\':
      case '\'':
      case '?':
        return c;
      case 'a':
        return '\a';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'v':
        return '\v';
      default:
        break;
    }
    const bool hex = c == 'x';
    const int base = hex ? 16 : 8;
    const int maxDigits = hex ? 2 : 3;
    int value = 0;
    int digits = 0;
    if (!hex) {
      at -= 1;  // the first octal digit is the escape's letter
    }
    while (digits < maxDigits && at < text.size()) {
      const std::optional<int> digit = digitValue(text[at], base);
      if (!digit) break;
      value = value * base + *digit;
      ++digits;
      ++at;
    }
    if (digits == 0) {
      fail(std::string("unknown escape \\") + c + " in a quoted name");
      return std::nullopt;
    }
    if (value == 0 || value > 255) {
      fail("an escape in a quoted name stands for no character");
      return std::nullopt;
    }
    return static_cast<char>(value);
  }

  void wordOrNumber() {
    const std::size_t start = at;
    while (at < text.size() && isWordCharacter(text[at])) ++at;
    const std::string_view whole = text.substr(start, at - start);
    bool allDigits = true;
    for (char c : whole) allDigits = allDigits && isDigit(c);
    if (!allDigits || at >= text.size() || text[at] != '.') {
      add(ConfigToken::Kind::Word, std::string(whole));
      return;
    }
    ++at;
    const std::size_t fraction = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    const bool followed = at < text.size() && (isWordCharacter(text[at]) || text[at] == '.');
    const std::string number(text.substr(start, at - start));
    if (at == fraction || followed) {
      fail("'" + number + (followed ? std::string(1, text[at]) : "") + "' is not a number");
      return;
    }
    add(ConfigToken::Kind::Number, number);
  }

  std::string_view text;
  std::size_t at = 0;
  int line = 1;
  const std::function<void(const ConfigStatement&)>& use;
  ConfigStatement current;
};

}  // namespace

void forEachConfigStatement(std::string_view text,
                            const std::function<void(const ConfigStatement&)>& use) {
  Lexer(text, use).statements();
}

std::string describe(const ConfigToken& token) {
  if (token.kind == ConfigToken::Kind::Quoted) return "\"" + token.text + "\"";
  return "'" + token.text + "'";
}

}  // namespace rigwatch::linux_provider
