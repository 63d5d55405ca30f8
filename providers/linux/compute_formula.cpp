#include "compute_formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace rigwatch::linux_provider {

namespace {

// A formula in postfix order, evaluated on a stack: neither evaluating nor
// destroying a long chain of terms recurses.
struct Step {
  enum class Kind { Number, Raw, Name, Negate, Exp, Log, Add, Subtract, Multiply, Divide };
  Kind kind = Kind::Number;
  double number = 0;
  std::string name;
};

class PostfixFormula final : public ComputeFormula {
 public:
  explicit PostfixFormula(std::vector<Step> steps) : steps(std::move(steps)) {}

  std::optional<double> evaluate(
      double raw,
      const std::function<std::optional<double>(const std::string&)>& valueOf) const override {
    std::vector<double> stack;
    stack.reserve(steps.size());
    for (const Step& step : steps) {
      double value = 0;
      switch (step.kind) {
        case Step::Kind::Number:
          value = step.number;
          break;
        case Step::Kind::Raw:
          value = raw;
          break;
        case Step::Kind::Name: {
          const std::optional<double> named = valueOf ? valueOf(step.name) : std::nullopt;
          if (!named) return std::nullopt;
          value = *named;
          break;
        }
        case Step::Kind::Negate:
        case Step::Kind::Exp:
        case Step::Kind::Log: {
          const double operand = stack.back();
          stack.pop_back();
          if (step.kind == Step::Kind::Log && !(operand > 0)) return std::nullopt;
          value = step.kind == Step::Kind::Negate ? -operand
                  : step.kind == Step::Kind::Exp  ? std::exp(operand)
                                                  : std::log(operand);
          break;
        }
        default: {
          const double right = stack.back();
          stack.pop_back();
          const double left = stack.back();
          stack.pop_back();
          if (step.kind == Step::Kind::Divide && right == 0) return std::nullopt;
          value = step.kind == Step::Kind::Add        ? left + right
                  : step.kind == Step::Kind::Subtract ? left - right
                  : step.kind == Step::Kind::Multiply ? left * right
                                                      : left / right;
          break;
        }
      }
      if (!std::isfinite(value)) return std::nullopt;
      stack.push_back(value);
    }
    return stack.back();
  }

  bool hasNames() const override {
    for (const Step& step : steps) {
      if (step.kind == Step::Kind::Name) return true;
    }
    return false;
  }

  std::vector<std::string> names() const override {
    std::vector<std::string> found;
    for (const Step& step : steps) {
      if (step.kind == Step::Kind::Name &&
          std::find(found.begin(), found.end(), step.name) == found.end()) {
        found.push_back(step.name);
      }
    }
    return found;
  }

 private:
  std::vector<Step> steps;
};

// Parentheses and unary operators recurse; a bound on their nesting keeps a
// hostile file from exhausting the stack.
constexpr int kMaxNesting = 100;

class FormulaParser {
 public:
  FormulaParser(const std::vector<ConfigToken>& tokens, std::size_t& position)
      : tokens(tokens), position(position) {}

  std::vector<Step> parse() {
    sum(0);
    return std::move(steps);
  }

 private:
  const ConfigToken* peek() const { return position < tokens.size() ? &tokens[position] : nullptr; }

  bool nextIs(char symbol) const {
    const ConfigToken* token = peek();
    return token && token->kind == ConfigToken::Kind::Symbol && token->text[0] == symbol;
  }

  void emit(Step::Kind kind) { steps.push_back({kind, 0, {}}); }

  void sum(int nesting) {
    product(nesting);
    while (nextIs('+') || nextIs('-')) {
      const Step::Kind kind = nextIs('+') ? Step::Kind::Add : Step::Kind::Subtract;
      ++position;
      product(nesting);
      emit(kind);
    }
  }

  void product(int nesting) {
    unary(nesting);
    while (nextIs('*') || nextIs('/')) {
      const Step::Kind kind = nextIs('*') ? Step::Kind::Multiply : Step::Kind::Divide;
      ++position;
      unary(nesting);
      emit(kind);
    }
  }

  void unary(int nesting) {
    if (nesting > kMaxNesting) throw ConfigSyntaxError("a formula nested too deeply");
    for (const auto& [symbol, kind] :
         {std::pair{'-', Step::Kind::Negate}, std::pair{'^', Step::Kind::Exp},
          std::pair{'`', Step::Kind::Log}}) {
      if (nextIs(symbol)) {
        ++position;
        unary(nesting + 1);
        emit(kind);
        return;
      }
    }
    operand(nesting);
  }

  void operand(int nesting) {
    const ConfigToken* token = peek();
    if (!token) throw ConfigSyntaxError("a formula ends where a value is expected");
    if (nextIs('(')) {
      ++position;
      sum(nesting + 1);
      if (!nextIs(')')) throw ConfigSyntaxError("a '(' in a formula is not closed");
      ++position;
      return;
    }
    if (nextIs('@')) {
      ++position;
      emit(Step::Kind::Raw);
      return;
    }
    const bool numeric =
        token->kind == ConfigToken::Kind::Number ||
        (token->kind == ConfigToken::Kind::Word && token->text[0] >= '0' && token->text[0] <= '9');
    if (numeric) {
      number(*token);
    } else if (token->kind == ConfigToken::Kind::Symbol) {
      throw ConfigSyntaxError("expected a value in a formula, found " + describe(*token));
    } else {
      steps.push_back({Step::Kind::Name, 0, token->text});
    }
    ++position;
  }

  void number(const ConfigToken& token) {
    const std::string& text = token.text;
    double value = 0;
    // Fixed format: "10E4" is no number in a configuration.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) {
      throw ConfigSyntaxError(describe(token) + " is not a number");
    }
    steps.push_back({Step::Kind::Number, value, {}});
  }

  const std::vector<ConfigToken>& tokens;
  std::size_t& position;
  std::vector<Step> steps;
};

}  // namespace

std::shared_ptr<const ComputeFormula> parseFormula(const std::vector<ConfigToken>& tokens,
                                                   std::size_t& position) {
  return std::make_shared<PostfixFormula>(FormulaParser(tokens, position).parse());
}

}  // namespace rigwatch::linux_provider
