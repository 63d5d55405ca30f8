#include "config_tokens.h"

namespace rigwatch::linux_provider {

namespace {

constexpr std::string_view kSymbols = "+-*/()^`@,";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWordCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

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
        if (at < text.size() && text[at] == '"') {
          fail("quoted names must be separated by blanks");
          return;
        }
        add(ConfigToken::Kind::Quoted, std::move(value));
        return;
      }
      if (c == '\\') {
        if (at + 1 >= text.size() || text[at + 1] == '\n') {
          ++at;
          break;
        }
        value += escaped(text[at + 1]);
        at += 2;
        continue;
      }
      value += c;
      ++at;
    }
    fail("a quoted name does not end on its line");
  }

  // What a backslash and `c` stand for in a quoted name: a control
  // character for the letters C gives one, else `c` itself ("\\", "\"", and
  // "\q" for "q"). There are no numeric escapes: "\101" is "101".
  static char escaped(char c) {
    switch (c) {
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
        return c;
    }
  }

  void wordOrNumber() {
    const std::size_t start = at;
    while (at < text.size() && isWordCharacter(text[at])) ++at;
    const std::string_view whole = text.substr(start, at - start);
    bool allDigits = true;
    for (char c : whole) allDigits = allDigits && isDigit(c);
    if (!allDigits) {
      add(ConfigToken::Kind::Word, std::string(whole));
      return;
    }
    // A whole number is a number, never a name: "label in0 10" has no label.
    if (at >= text.size() || text[at] != '.') {
      add(ConfigToken::Kind::Number, std::string(whole));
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
