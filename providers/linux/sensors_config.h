// The lm-sensors configuration (sensors3.conf and sensors.d), as far as a
// reader of the sensors needs it: which chips a section is for, the labels
// it gives features, the formula that turns a raw value into a real one,
// and the features it hides. `set` statements write to the chip and are
// skipped; the second formula of a `compute` (real value back to raw) is
// only checked for syntax.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "on_kit.h"
#include "problem.h"

namespace rigwatch::linux_provider {

// The raw-to-real formula of a compute statement.
class ComputeFormula {
 public:
  virtual ~ComputeFormula() = default;
  // The value of the formula with `@` standing for raw. A name in the
  // formula (a sub-feature of the chip, "in0_input") is asked of valueOf;
  // nullopt from it, a division by zero or a result that is not finite
  // makes the whole value nullopt.
  virtual std::optional<double> evaluate(
      double raw,
      const std::function<std::optional<double>(const std::string&)>& valueOf) const = 0;
  // Whether the formula names anything besides `@`: one that does not can be
  // evaluated without a lookup.
  virtual bool hasNames() const = 0;
  // The names it uses, each once, in the order they first come.
  virtual std::vector<std::string> names() const = 0;
};

// Everything the configuration says about one chip, as libsensors takes
// it: of the statements of a kind for one channel, the first of the last
// section that applies; every ignore.
struct ChipSettings {
  std::map<std::string, std::string> labels;  // by feature name, "in0"
  std::map<std::string, std::shared_ptr<const ComputeFormula>> computes;
  std::set<std::string> ignored;
};

class SensorsConfig {
 public:
  // Out of line: Section is complete only in the implementation.
  SensorsConfig();
  SensorsConfig(const SensorsConfig&);
  SensorsConfig(SensorsConfig&&) noexcept;
  SensorsConfig& operator=(const SensorsConfig&);
  SensorsConfig& operator=(SensorsConfig&&) noexcept;
  ~SensorsConfig();

  // Adds one file's text, after the files added before it. A statement that
  // does not parse is reported and skipped; the rest of the file counts.
  void addFile(const std::string& fileName, std::string_view text);
  // For a problem that is not a line of a file (a file that cannot be read).
  void addProblem(ConfigProblem problem);

  // The settings for a chip named as `sensors` names it ("nct6779-isa-0290",
  // "lm90-i2c-3-4c"). adapterName gives the name of the I2C adapter of a bus
  // number (the "name" file of /sys/class/i2c-adapter/i2c-N), nullopt when
  // there is none; `bus` statements match through it.
  ChipSettings settingsFor(
      const std::string& chipName,
      const std::function<std::optional<std::string>(int busNumber)>& adapterName) const;

  const std::vector<ConfigProblem>& problems() const { return found; }
  bool empty() const;

  struct Section;  // one chip statement and the statements after it

 private:
  std::vector<Section> sections;
  std::vector<ConfigProblem> found;
};

}  // namespace rigwatch::linux_provider
