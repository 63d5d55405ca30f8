#include "sensors_config.h"

#include <algorithm>
#include <charconv>

#include "chip_pattern.h"
#include "compute_formula.h"
#include "config_tokens.h"

namespace rigwatch::linux_provider {

struct SensorsConfig::Section {
  struct Pattern {
    ChipPattern chip;
    // What the bus statement of the pattern's file names its bus number;
    // nullopt when no bus statement does, and a pattern with a bus number
    // then matches no chip.
    std::optional<std::string> adapter;
  };
  enum class Kind { Label, Compute, Ignore };
  struct Statement {
    Kind kind = Kind::Label;
    std::string feature;
    std::string label;
    std::shared_ptr<const ComputeFormula> formula;
  };

  int line = 0;
  std::vector<Pattern> patterns;
  std::vector<Statement> statements;
};

namespace {

using Section = SensorsConfig::Section;

// The tokens of one statement after its keyword.
class StatementReader {
 public:
  StatementReader(const ConfigStatement& statement, std::string keyword)
      : tokens(statement.tokens), keyword(std::move(keyword)) {}

  bool atEnd() const { return position == tokens.size(); }

  std::string name(const std::string& what) {
    if (atEnd()) throw ConfigSyntaxError("'" + keyword + "' needs " + what);
    const ConfigToken& token = tokens[position];
    if (token.kind != ConfigToken::Kind::Word && token.kind != ConfigToken::Kind::Quoted) {
      throw ConfigSyntaxError("'" + keyword + "' needs " + what + ", not " + describe(token));
    }
    ++position;
    return token.text;
  }

  std::shared_ptr<const ComputeFormula> formula() { return parseFormula(tokens, position); }

  void symbol(char expected) {
    if (atEnd() || tokens[position].kind != ConfigToken::Kind::Symbol ||
        tokens[position].text[0] != expected) {
      throw ConfigSyntaxError("'" + keyword + "' needs a '" + expected + "' " +
                              (atEnd() ? "at the end" : "before " + describe(tokens[position])));
    }
    ++position;
  }

  void end() const {
    if (!atEnd()) {
      throw ConfigSyntaxError("unexpected " + describe(tokens[position]) + " at the end of '" +
                              keyword + "'");
    }
  }

 private:
  const std::vector<ConfigToken>& tokens;
  std::string keyword;
  std::size_t position = 1;
};

// "i2c-3": bus 3.
std::optional<unsigned> i2cBusId(std::string_view id) {
  const std::string prefix = std::string(kI2cBus) + "-";
  if (id.substr(0, prefix.size()) != prefix || id.size() == prefix.size()) return std::nullopt;
  unsigned number = 0;
  const auto [end, error] =
      std::from_chars(id.data() + prefix.size(), id.data() + id.size(), number);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return number;
}

// One file's statements, into the sections of the configuration.
class FileParser {
 public:
  FileParser(const std::string& fileName, std::vector<Section>& sections,
             std::vector<ConfigProblem>& problems)
      : fileName(fileName), sections(sections), problems(problems) {}

  void parse(std::string_view text) {
    const std::size_t firstSection = sections.size();
    const std::size_t firstProblem = problems.size();
    forEachConfigStatement(text, [&](const ConfigStatement& statement) {
      try {
        if (!statement.error.empty()) throw ConfigSyntaxError(statement.error);
        parse(statement);
      } catch (const ConfigSyntaxError& error) {
        report(statement.line, error.what());
      }
    });
    // Bus statements count anywhere in their file, so they are bound only
    // once the whole file is read.
    for (std::size_t i = firstSection; i < sections.size(); ++i) bindBuses(sections[i]);
    std::stable_sort(
        problems.begin() + static_cast<std::ptrdiff_t>(firstProblem), problems.end(),
        [](const ConfigProblem& a, const ConfigProblem& b) { return a.line < b.line; });
  }

 private:
  void report(int line, std::string message) {
    problems.push_back({fileName, line, std::move(message)});
  }

  void parse(const ConfigStatement& statement) {
    const ConfigToken& first = statement.tokens.front();
    if (first.kind != ConfigToken::Kind::Word) {
      throw ConfigSyntaxError("a statement begins with a keyword, not " + describe(first));
    }
    const std::string& keyword = first.text;
    StatementReader in(statement, keyword);
    if (keyword == "bus") {
      bus(in);
    } else if (keyword == "chip") {
      chip(in, statement.line);
    } else if (keyword == "label" || keyword == "compute" || keyword == "ignore" ||
               keyword == "set") {
      if (!inSection) throw ConfigSyntaxError("'" + keyword + "' before any 'chip' statement");
      featureStatement(in, keyword);
    } else {
      throw ConfigSyntaxError("unknown statement '" + keyword + "'");
    }
  }

  void bus(StatementReader& in) {
    const std::string id = in.name("a bus id, \"i2c-N\"");
    const std::optional<unsigned> number = i2cBusId(id);
    if (!number) throw ConfigSyntaxError("'bus' needs a bus id \"i2c-N\", not \"" + id + "\"");
    std::string adapter = in.name("an adapter name");
    // Old files name the adapter's algorithm too; nothing depends on it.
    if (!in.atEnd()) in.name("an algorithm name");
    in.end();
    // The first statement for a bus number counts, as in libsensors.
    busAdapters.emplace(*number, std::move(adapter));
  }

  // The section begins before its names are read and gets them only if
  // every one is a chip name, as libsensors takes a chip statement whole or
  // not at all. What follows a refused one is for no chip, where libsensors
  // gives it to the section before.
  void chip(StatementReader& in, int line) {
    inSection = true;
    sections.push_back({});
    sections.back().line = line;
    std::vector<Section::Pattern> patterns;
    do {
      const std::string text = in.name("a chip name");
      std::optional<ChipPattern> pattern = parseChipPattern(text);
      if (!pattern) {
        throw ConfigSyntaxError("\"" + text +
                                "\" is not a chip name; what follows up to the next 'chip' "
                                "statement is for no chip");
      }
      patterns.push_back({std::move(*pattern), std::nullopt});
    } while (!in.atEnd());
    sections.back().patterns = std::move(patterns);
  }

  void featureStatement(StatementReader& in, const std::string& keyword) {
    Section::Statement statement;
    statement.feature = in.name("a feature name");
    if (keyword == "label") {
      statement.kind = Section::Kind::Label;
      statement.label = in.name("a label after the feature name");
    } else if (keyword == "compute") {
      statement.kind = Section::Kind::Compute;
      statement.formula = in.formula();
      in.symbol(',');
      in.formula();
    } else if (keyword == "ignore") {
      statement.kind = Section::Kind::Ignore;
    } else {
      in.formula();
      in.end();
      return;  // set writes to the chip, which a reader never does
    }
    in.end();
    sections.back().statements.push_back(std::move(statement));
  }

  void bindBuses(Section& section) {
    for (Section::Pattern& pattern : section.patterns) {
      if (!pattern.chip.busNumber) continue;
      if (pattern.chip.bus != kI2cBus) {
        report(section.line, "a 'bus' statement names only I2C buses, so " + *pattern.chip.bus +
                                 " bus " + std::to_string(*pattern.chip.busNumber) +
                                 " matches no chip");
        continue;
      }
      const auto bound = busAdapters.find(*pattern.chip.busNumber);
      if (bound != busAdapters.end()) {
        pattern.adapter = bound->second;
      } else {
        report(section.line, "no 'bus' statement in this file for i2c-" +
                                 std::to_string(*pattern.chip.busNumber));
      }
    }
  }

  const std::string& fileName;
  std::vector<Section>& sections;
  std::vector<ConfigProblem>& problems;
  std::map<unsigned, std::string> busAdapters;
  bool inSection = false;
};

}  // namespace

SensorsConfig::SensorsConfig() = default;
SensorsConfig::SensorsConfig(const SensorsConfig&) = default;
SensorsConfig::SensorsConfig(SensorsConfig&&) noexcept = default;
SensorsConfig& SensorsConfig::operator=(const SensorsConfig&) = default;
SensorsConfig& SensorsConfig::operator=(SensorsConfig&&) noexcept = default;
SensorsConfig::~SensorsConfig() = default;

void SensorsConfig::addFile(const std::string& fileName, std::string_view text) {
  FileParser(fileName, sections, found).parse(text);
}

void SensorsConfig::addProblem(ConfigProblem problem) { found.push_back(std::move(problem)); }

ChipSettings SensorsConfig::settingsFor(
    const std::string& chipName,
    const std::function<std::optional<std::string>(int busNumber)>& adapterName) const {
  ChipSettings settings;
  const std::optional<ChipName> chip = parseChipName(chipName);
  if (!chip) return settings;

  std::optional<std::optional<std::string>> chipAdapter;  // asked once, when a pattern needs it
  const auto matches = [&](const Section::Pattern& pattern) {
    if (!fitsBesidesBusNumber(pattern.chip, *chip)) return false;
    if (!pattern.chip.busNumber) return true;
    if (!pattern.adapter) return false;
    if (!chipAdapter) {
      chipAdapter = adapterName ? adapterName(static_cast<int>(chip->busNumber)) : std::nullopt;
    }
    return *chipAdapter == pattern.adapter;
  };

  // As libsensors looks a statement up: the sections from the last, each
  // from its top, so the first statement of a kind in the last section
  // that has one counts.
  for (auto section = sections.rbegin(); section != sections.rend(); ++section) {
    if (std::none_of(section->patterns.begin(), section->patterns.end(), matches)) continue;
    for (const Section::Statement& statement : section->statements) {
      switch (statement.kind) {
        case Section::Kind::Label:
          settings.labels.emplace(statement.feature, statement.label);
          break;
        case Section::Kind::Compute:
          settings.computes.emplace(statement.feature, statement.formula);
          break;
        case Section::Kind::Ignore:
          settings.ignored.insert(statement.feature);
          break;
      }
    }
  }
  return settings;
}

bool SensorsConfig::empty() const {
  return std::all_of(sections.begin(), sections.end(),
                     [](const Section& section) { return section.statements.empty(); });
}

}  // namespace rigwatch::linux_provider
