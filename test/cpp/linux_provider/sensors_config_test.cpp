#include "sensors_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace rigwatch::linux_provider {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Adapters = std::map<int, std::string>;

SensorsConfig configOf(const Files& files) {
  SensorsConfig config;
  for (const auto& [name, text] : files) config.addFile(name, text);
  return config;
}

ChipSettings settingsOf(const SensorsConfig& config, const std::string& chip,
                        const Adapters& adapters = {}) {
  return config.settingsFor(chip, [&](int bus) -> std::optional<std::string> {
    const auto found = adapters.find(bus);
    if (found == adapters.end()) return std::nullopt;
    return found->second;
  });
}

std::vector<int> problemLines(const SensorsConfig& config) {
  std::vector<int> lines;
  for (const ConfigProblem& problem : config.problems()) lines.push_back(problem.line);
  return lines;
}

std::string describe(const std::vector<ConfigProblem>& problems) {
  std::string text;
  for (const ConfigProblem& problem : problems) {
    text += problem.file + ":" + std::to_string(problem.line) + ": " + problem.message + "\n";
  }
  return text;
}

TEST(SensorsConfig, ChipDescriptionsSelectChipsByTypeBusAndAddress) {
  const struct {
    std::string names;  // the chip statement's names
    std::string chip;
    bool selected;
  } cases[] = {
      {R"("lm78-*")", "lm78-i2c-1-2d", true},
      {R"("lm78-*")", "lm79-isa-0290", false},
      {R"("lm78-*")", "lm780-isa-0290", false},  // the type is compared whole
      {R"("LM78-*")", "lm78-isa-0290", false},   // and with its case
      {R"("lm*-isa-0290")", "lm78-isa-0290", false},
      {R"("lm78-isa-*")", "lm78-isa-0290", true},
      {R"("lm78-isa-*")", "lm78-pci-00c3", false},
      {R"("lm78-isa-290")", "lm78-isa-0290", true},  // addresses are numbers
      {R"("lm78-isa-0x290")", "lm78-isa-0290", true},
      {R"("lm78-isa-0291")", "lm78-isa-0290", false},
      {R"("*-isa-0290")", "nct6779-isa-0290", true},
      {R"("*-isa-0290")", "nct6779-pci-0290", false},
      {R"("*-*")", "acpitz-acpi-0", true},
      {R"("-isa-*")", "lm78-isa-0290", false},  // an empty prefix, as libsensors takes it
      {R"("k10temp-pci-00c3")", "k10temp-pci-00c3", true},
      {R"("acpitz-acpi-0")", "acpitz-virtual-0", false},
      {R"("acpitz-virtual-*")", "acpitz-virtual-0", true},
      {R"("lm78-i2c-*-2d")", "lm78-i2c-7-2d", true},
      {R"("lm78-i2c-*-2d")", "lm78-i2c-7-2e", false},
      {R"("lm78-i2c-*-*")", "lm78-isa-0290", false},
      {R"("xxx-spi-*-0")", "xxx-spi-2-0", true},
      {R"("xxx-hid-*-5")", "xxx-hid-3-5", true},
      {R"("xxx-scsi-*-*")", "xxx-scsi-0-1a", true},
      {R"("xxx-mdio-1")", "xxx-mdio-1", true},
      {R"("xxx-mdio-*")", "xxx-isa-0001", false},
      {R"("lm78-*" "nct6779-*")", "nct6779-isa-0290", true},  // any name of the statement
      {R"("*-*")", "nct6779", false},  // a chip name without a bus part fits nothing
  };
  for (const auto& c : cases) {
    const SensorsConfig config =
        configOf({{"t.conf", "chip " + c.names + "\nlabel temp1 \"T\"\n"}});
    EXPECT_TRUE(config.problems().empty()) << c.names << "\n" << describe(config.problems());
    EXPECT_EQ(settingsOf(config, c.chip).labels.count("temp1"), c.selected ? 1u : 0u)
        << c.names << " for " << c.chip;
  }
}

TEST(SensorsConfig, RefusesWhatLibsensorsRefusesAsAChipDescription) {
  // The statements after a refused chip statement are for no chip: neither
  // the chips its other names select nor the section before it.
  const std::string names[] = {
      R"("lm78")",            // no bus part
      R"("*")",               //
      R"("gpio-fan-isa-*")",  // the prefix ends at the first dash
      R"("lm78-isa")",        // no address
      R"("lm78-isa-")",       //
      R"("lm78-i2c-*")",      // a numbered bus without its number
      R"("lm78-i2c-1")",      //
      R"("lm78-isa-*-*")",    // a number on a bus without numbers
      R"("lm78-*-*")",        // no bus type
      R"("lm78-*-0290")",     //
      R"("lm78-of-*")",       //
      R"("lm78-is-0290")",    // a bus type cut short
      R"("lm78-isa-+290")",   // a sign
      R"("lm78-isa-0290-1")",
      R"("lm78-i2c--4c")",
      R"("lm78-isa-0x")",
      R"("lm78-isa-*" "lm78")",  // one bad name refuses the whole statement
  };
  for (const std::string& name : names) {
    const SensorsConfig config = configOf({{"t.conf",
                                            "chip \"lm78-*\"\n"
                                            "label temp2 \"before\"\n"
                                            "chip " +
                                                name +
                                                "\n"
                                                "label temp1 \"T\"\n"}});
    EXPECT_EQ(problemLines(config), std::vector<int>{3}) << name;
    const std::map<std::string, std::string> labels = {{"temp2", "before"}};
    EXPECT_EQ(settingsOf(config, "lm78-isa-0290").labels, labels) << name;
  }
}

TEST(SensorsConfig, I2cBusNumbersAreBoundByTheBusStatementsOfTheirFile) {
  const Adapters adapters = {{1, "SMBus I801 adapter at f000"}, {2, "NVIDIA i2c adapter 5"}};
  const std::string bus = "bus \"i2c-0\" \"SMBus I801 adapter at f000\"\n";
  const std::string section = "chip \"lm90-i2c-0-4c\"\nlabel temp1 \"T\"\n";
  const struct {
    std::string name;
    Files files;
    std::string chip;
    bool selected;
    std::vector<std::pair<std::string, int>> problems;  // file and line
  } cases[] = {
      {"bound", {{"a", bus + section}}, "lm90-i2c-1-4c", true, {}},
      {"another adapter", {{"a", bus + section}}, "lm90-i2c-2-4c", false, {}},
      {"no adapter on the bus", {{"a", bus + section}}, "lm90-i2c-5-4c", false, {}},
      {"bound later in the file", {{"a", section + bus}}, "lm90-i2c-1-4c", true, {}},
      {"by the first statement for the bus",
       {{"a", bus + "bus \"i2c-0\" \"NVIDIA i2c adapter 5\"\n" + section}},
       "lm90-i2c-1-4c",
       true,
       {}},
      {"the old third name",
       {{"a",
         "bus \"i2c-0\" \"SMBus I801 adapter at f000\" \"Non-I2C SMBus adapter\"\n" + section}},
       "lm90-i2c-1-4c",
       true,
       {}},
      {"unbound, and problems in line order",
       {{"a", "\n" + section + "oops\n"}},
       "lm90-i2c-1-4c",
       false,
       {{"a", 2}, {"a", 4}}},
      {"bound in another file", {{"a", bus}, {"b", section}}, "lm90-i2c-1-4c", false, {{"b", 1}}},
      {"any I2C bus",
       {{"a", "chip \"lm90-i2c-*-4c\"\nlabel temp1 \"T\"\n"}},
       "lm90-i2c-5-4c",
       true,
       {}},
      {"no bus statement names another bus type",
       {{"a", "chip \"xxx-spi-1-0\" \"xxx-hid-1-*\"\nlabel temp1 \"T\"\n"}},
       "xxx-spi-1-0",
       false,
       {{"a", 1}, {"a", 1}}},
      {"not an I2C bus id",
       {{"a", "bus \"isa-0\" \"ISA\"\n" + section}},
       "lm90-i2c-1-4c",
       false,
       {{"a", 1}, {"a", 2}}},
  };
  for (const auto& c : cases) {
    const SensorsConfig config = configOf(c.files);
    EXPECT_EQ(settingsOf(config, c.chip, adapters).labels.count("temp1"), c.selected ? 1u : 0u)
        << c.name;
    std::vector<std::pair<std::string, int>> problems;
    for (const ConfigProblem& problem : config.problems()) {
      problems.emplace_back(problem.file, problem.line);
    }
    EXPECT_EQ(problems, c.problems) << c.name << "\n" << describe(config.problems());
  }
}

TEST(SensorsConfig, ReadsCommentsContinuedLinesAndQuotedNames) {
  const std::string text =
      "# a comment line\n"
      "chip \"lm78-*\" \\\n"
      "     \"nct6779-*\"   # names continued on the next line\n"
      "\n"
      "  label in0 \"Vcore # not a comment\"\n"
      "  label in1 \"say \\\"hi\\\"\\tthere\\\\\"\n"
      "  label in2 CPU_Temp\n"
      "  label in3 \\\n"
      "      \"+3.3V\"\n"
      "  label in4 \"\\101\\x42\\q\\ \\#\"\n"
      "  label in5 \"  spaced  \"\n"
      "  label in6 \"\\a\\b\\f\\n\\r\\v\"\n"
      "  label in7 \"\"\n"
      "  label temp1 \"M/B Temp\" # a backslash in a comment continues nothing \\\n"
      "  label temp2 \"crlf\"\r\n"
      "  label temp3 \"no newline after the last backslash\" \\";
  const SensorsConfig config = configOf({{"t.conf", text}});
  EXPECT_TRUE(config.problems().empty()) << describe(config.problems());
  const std::map<std::string, std::string> labels = {
      {"in0", "Vcore # not a comment"},
      {"in1", "say \"hi\"\tthere\\"},
      {"in2", "CPU_Temp"},
      {"in3", "+3.3V"},
      {"in4", "101x42q #"},  // no numeric escapes; an unknown one is its character
      {"in5", "  spaced  "},
      {"in6", "\a\b\f\n\r\v"},
      {"in7", ""},
      {"temp1", "M/B Temp"},
      {"temp2", "crlf"},
      {"temp3", "no newline after the last backslash"},
  };
  EXPECT_EQ(settingsOf(config, "nct6779-isa-0290").labels, labels);
}

TEST(SensorsConfig, TheFirstStatementOfTheLastSectionThatHasOneWins) {
  const SensorsConfig config = configOf({
      {"sensors3.conf",
       "chip \"*-*\"\n"
       "  label temp1 \"generic\"\n"
       "  label temp2 \"two\"\n"
       "  compute in0 @*2, @/2\n"
       "  ignore fan1\n"
       "chip \"nct6779-*\"\n"
       "  label temp1 \"board\"\n"
       "  compute in0 @*3, @/3\n"
       "  compute in0 @*5, @/5\n"
       "chip \"other-*\"\n"
       "  label temp2 \"not this chip\"\n"
       "  compute in1 @*4, @/4\n"
       "  ignore fan3\n"},
      {"sensors.d/board.conf",
       "chip \"nct6779-isa-0290\"\n"
       "  label temp1 \"override\"\n"
       "  label temp1 \"override again\"\n"
       "  ignore fan2\n"
       "chip \"*-isa-*\"\n"
       "  label temp2 \"later file\"\n"
       "  ignore fan1\n"},
  });
  EXPECT_TRUE(config.problems().empty()) << describe(config.problems());
  EXPECT_FALSE(config.empty());
  const ChipSettings settings = settingsOf(config, "nct6779-isa-0290");
  const std::map<std::string, std::string> labels = {{"temp1", "override"},
                                                     {"temp2", "later file"}};
  EXPECT_EQ(settings.labels, labels);
  ASSERT_EQ(settings.computes.size(), 1u);
  EXPECT_EQ(settings.computes.at("in0")->evaluate(1, nullptr), 3);
  EXPECT_EQ(settings.ignored, (std::set<std::string>{"fan1", "fan2"}));

  const ChipSettings generic = settingsOf(config, "k10temp-pci-00c3");
  EXPECT_EQ(generic.labels.at("temp1"), "generic");
  EXPECT_EQ(generic.computes.at("in0")->evaluate(1, nullptr), 2);
}

TEST(SensorsConfig, AFileBeginsOutsideAnySection) {
  // libsensors adds what comes before a file's first chip statement to the
  // last section of the file read before it.
  const SensorsConfig config = configOf({{"a.conf", "chip \"lm78-*\"\n  label temp1 \"a\"\n"},
                                         {"b.conf", "  label temp2 \"orphan\"\n"}});
  ASSERT_EQ(config.problems().size(), 1u);
  EXPECT_EQ(config.problems()[0].file, "b.conf");
  EXPECT_EQ(settingsOf(config, "lm78-isa-0290").labels.count("temp2"), 0u);
}

TEST(SensorsConfig, ComputeFormulasTurnRawValuesIntoRealOnes) {
  const std::map<std::string, double> readings = {{"in0_input", 1.5}, {"in1", 2}};
  const auto valueOf = [&](const std::string& name) -> std::optional<double> {
    const auto found = readings.find(name);
    if (found == readings.end()) return std::nullopt;
    return found->second;
  };
  const double e = std::exp(1.0);
  const struct {
    std::string formula;
    double raw;
    std::optional<double> value;
    bool hasNames;
  } cases[] = {
      {"@ * (1 + 34/51)", 2.992, 4.986667, false},
      {"-@*(240/60)", 1, -4, false},
      {"@*(1+232/56) - 4.096*232/56", 3, 3 * (1 + 232.0 / 56) - 4.096 * 232 / 56, false},
      {"10 - 2 - 3", 0, 5, false},
      {"16/4/2", 0, 2, false},
      {"2+3*4", 0, 14, false},
      {"(2+3)*4", 0, 20, false},
      {"1.5 + .5", 0, 2, false},
      {"- -@", 7, 7, false},
      {"^@*2", 1, 2 * e, false},  // ^ and ` bind tighter than *
      {"^(@*2)", 1, e * e, false},
      {"`@*2", e, 2, false},
      {"`(@*@)", e, 2, false},
      {"in0_input * 2 + in1", 0, 5, true},
      {"\"in0_input\" + @", 1, 2.5, true},
      {"@ / 0", 1, std::nullopt, false},
      {"@/(in1-2)", 1, std::nullopt, true},
      {"`0", 1, std::nullopt, false},
      {"`-@", 1, std::nullopt, false},
      {"^@", 1000, std::nullopt, false},  // not finite
      {"unknown_input + @", 1, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const SensorsConfig config =
        configOf({{"t.conf", "chip \"*-*\"\ncompute in0 " + c.formula + ", @\n"}});
    ASSERT_TRUE(config.problems().empty()) << c.formula << "\n" << describe(config.problems());
    const auto formula = settingsOf(config, "lm78-isa-0290").computes.at("in0");
    EXPECT_EQ(formula->hasNames(), c.hasNames) << c.formula;
    const std::optional<double> value = formula->evaluate(c.raw, valueOf);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.formula;
    if (value) {
      EXPECT_NEAR(*value, *c.value, 1e-6) << c.formula;
    }
  }
}

TEST(SensorsConfig, ReportsBadStatementsByLineAndAppliesTheRest) {
  const std::string text =
      "label in0 \"before any chip\"\n"  // 1
      "chip \"lm78-*\"\n"                // 2
      "  label in1 \"one\"\n"            // 3
      "  frobnicate in2\n"               // 4
      "  label in2\n"                    // 5
      "  label in3 \"unterminated\n"     // 6
      "  compute in4 @*2\n"              // 7: no second formula
      "  compute in5 @*, @/2\n"          // 8
      "  compute in6 10E4*@, @\n"        // 9
      "  compute in7 10.*@, @\n"         // 10
      "  label in8 \"x\" extra\n"        // 11
      "  compute in9 (@*2, @/2\n"        // 12
      "  label \\\n"                     // 13
      "     in10 + \"y\"\n"              // 14
      "  set in11_min 5 * 0.95\n"        // 15: parsed, skipped
      "  set in12_min 5 *\n"             // 16
      "  label temp1 \"ok\" \\ stray\n"  // 17
      "  ignore fan1 fan2\n"             // 18
      "  label in13 \"a\"\"b\"\n"        // 19
      "  label in14 \"two\"\n"           // 20
      "chip lm78-*\n"                    // 21: unquoted
      "  label in15 \"for no chip\"\n"   // 22
      "chip \"lm78-*\"\n"                // 23
      "  label in16 \"three\"\n"         // 24
      "! label in17 \"x\"\n"             // 25
      "\"label\" in18 \"x\"\n"           // 26
      "  compute in19 @ 2, @\n"          // 27
      "  label in20 10\n";               // 28: a number is no name
  const SensorsConfig config = configOf({{"bad.conf", text}});
  EXPECT_EQ(problemLines(config), (std::vector<int>{1,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                    13, 16, 17, 18, 19, 21, 25, 26, 27, 28}))
      << describe(config.problems());
  for (const ConfigProblem& problem : config.problems()) {
    EXPECT_EQ(problem.file, "bad.conf");
    EXPECT_FALSE(problem.message.empty());
  }
  const ChipSettings settings = settingsOf(config, "lm78-isa-0290");
  const std::map<std::string, std::string> labels = {
      {"in1", "one"}, {"in14", "two"}, {"in16", "three"}};
  EXPECT_EQ(settings.labels, labels);
  EXPECT_TRUE(settings.computes.empty());
  EXPECT_TRUE(settings.ignored.empty());
}

TEST(SensorsConfig, IsEmptyUntilASectionSaysSomething) {
  SensorsConfig config;
  config.addFile("a", "# nothing\nbus \"i2c-0\" \"SMBus\"\nchip \"*-*\"\n  set in0_min 1\n");
  EXPECT_TRUE(config.empty());
  config.addFile("b", "chip \"*-*\"\n  ignore fan1\n");
  EXPECT_FALSE(config.empty());
}

TEST(SensorsConfig, ReadsDebiansSensors3ConfWithoutProblems) {
  std::ifstream file("/etc/sensors3.conf");
  if (!file) GTEST_SKIP() << "no /etc/sensors3.conf";
  std::stringstream text;
  text << file.rdbuf();
  const SensorsConfig config = configOf({{"/etc/sensors3.conf", text.str()}});
  EXPECT_TRUE(config.problems().empty()) << describe(config.problems());

  const ChipSettings thf = settingsOf(config, "w83627thf-isa-0290");
  EXPECT_EQ(thf.labels.at("in3"), "+5V");
  const std::optional<double> volts = thf.computes.at("in3")->evaluate(2.992, nullptr);
  ASSERT_TRUE(volts.has_value());
  EXPECT_NEAR(*volts, 4.9867, 1e-4);
  EXPECT_EQ(settingsOf(config, "nct6779-isa-0290").labels.at("in0"),
            "Vcore");  // continued chip line
  EXPECT_TRUE(settingsOf(config, "k10temp-pci-00c3").labels.empty());
}

}  // namespace
}  // namespace rigwatch::linux_provider
