// Items whose every sensor is one small sysfs file: hwmon chips, batteries,
// thermal zones.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kept_file.h"
#include "sensor_item.h"
#include "sensors_config.h"
#include "on_kit.h"

namespace rigwatch::linux_provider {

struct AttributeFile {
  enum class Kind {
    kNumber,       // integer * multiplier / divisor
    kTemperature,  // as kNumber, and no reading below absolute zero
    kOnOff,        // integer: 0 is off (0.0), anything else on (1.0)
    kTextEquals,   // 1.0 when the text is `expected`, else 0.0
  };
  std::string path;
  Kind kind = Kind::kNumber;
  // Division rather than a factor like 1e-3, so that 12233000 microvolts
  // read as 12.233 and not 12.232999999999999.
  double multiplier = 1.0;
  double divisor = 1.0;
  std::string expected;
  // The configuration's formula for the channel, applied to the reading and
  // its limits; null where there is none.
  std::shared_ptr<const ComputeFormula> compute;
  // The channel's limit files by suffix ("max" for temp1_max), read for the
  // details only, scaled as the reading is.
  std::map<std::string, std::string> limits;
  // The index of the channel's fault file among the source's files: while
  // it reads on, this file's reading is none.
  std::optional<std::size_t> faultFile;
};

// The reading an attribute's text stands for; nullopt when it is none.
std::optional<double> attributeValue(const AttributeFile& file, std::string_view text);

// Reads each file with one bounded read; a file that is absent or fails
// leaves its reading out of this refresh. With slow files given at open, the
// refreshes run apart, a file whose read overruns their budget is read apart
// from then on, and the refresh takes its latest answer while that is
// fresh: younger than three times the time since the previous refresh, or
// than three periods of the reads apart where refreshes come more often.
// A reading whose channel's fault file reads on is none: the measurement of
// an open diode or an unconnected fan is no value at all (its fault reading
// says why). A fault file that gives no answer leaves the reading as it is.
// The files a formula names that are no sensor of the item (another
// channel's input, one the configuration ignores) are read with the others,
// in the same way.
class AttributeSource final : public ItemSource {
 public:
  // folder is where the names a formula uses ("in0_input") are files; the
  // formulas are those of every channel, by channel name ("in0"). A power
  // state's Suspended reading is a sensor after those of the files.
  explicit AttributeSource(
      std::vector<AttributeFile> files, std::string folder = {},
      std::map<std::string, std::shared_ptr<const ComputeFormula>> formulas = {},
      std::optional<DevicePower> power = std::nullopt);

  bool refreshesApart() const override { return slowFiles != nullptr; }
  std::unique_ptr<ItemSource> unopenedCopy() const override;
  std::vector<std::string> limitPaths(std::size_t sensor) const override;
  Limits limits(const AnswerOf& answerOf, std::size_t sensor,
                std::vector<std::string>& unanswered) const override;
  std::optional<SystemClock::time_point> readApartSince(std::size_t sensor) const override;

 protected:
  void read(const FileReader& reader, Readings& readings) override;

 private:
  // The value of file `index` this refresh: a sensor's reading, or a
  // formula's input.
  std::optional<double>& valueAt(Readings& readings, std::size_t index) {
    return index < sensorFiles ? readings[index] : inputValues[index - sensorFiles];
  }

  // The readings from the kept files, but for those read apart.
  void readKept(const FileReader& reader, Readings& readings);
  // The readings of the files not vouched for by path through the slow
  // files, each waited for no longer than their budget; the others from the
  // kept files. This is how a refresh finds which file held the one before.
  void readWithinBudget(const FileReader& reader, Readings& readings);
  void readKeptFile(const FileReader& reader, std::size_t index, Readings& readings);
  // Takes the reading of a file read apart, while it is; false when it is
  // read by the refreshes again.
  bool takeApart(const FileReader& reader, std::size_t index, Readings& readings);
  void takeAnswer(std::size_t index, const FileAnswer& answer, Readings& readings);

  // Where a formula's names come from: this refresh's raw values of the
  // files, or for the details the answers of their files.
  struct NameSource {
    const Readings* refresh = nullptr;
    const AnswerOf* answers = nullptr;
  };
  // The value of a sub-feature a formula names, its own channel's formula
  // applied; nullopt when the name is none the formulas may use.
  std::optional<double> valueOfName(const std::string& name, const NameSource& from,
                                    int depth) const;
  std::optional<double> computed(const ComputeFormula& formula, double value,
                                 const NameSource& from, int depth) const;
  // Every name a formula may read through valueOfName, the names its names'
  // formulas read included.
  std::vector<std::string> namesReadBy(const ComputeFormula& formula) const;

  // The sensors' files first, then the formulas' inputs.
  std::vector<AttributeFile> files;
  std::size_t sensorFiles;
  std::string folder;
  std::map<std::string, std::shared_ptr<const ComputeFormula>> formulas;
  // Only where some file has a formula: the files by name, and the raw
  // values of the refresh in progress (the sensors' then the inputs'),
  // which the formulas read.
  std::map<std::string, std::size_t> indexOfFile;
  std::vector<std::size_t> withFormula;
  // The files whose channel has a fault file.
  std::vector<std::size_t> withFault;
  Readings inputValues;
  Readings raw;

  // By file: the slow file it is read apart as, or null.
  std::vector<std::shared_ptr<SlowFile>> apart;
  // By file: whether it answered within the budget since open or since the
  // last refresh that overran, and so may be read by the refresh itself.
  std::vector<bool> vouched;
  // The first refresh after open, and one after a refresh that overran the
  // budget, reads within the budget.
  bool checkDue = true;
  std::optional<SteadyClock::time_point> previousRefresh;
  // This refresh's time, and how old an answer read apart may be.
  SteadyClock::time_point refreshedAt;
  SteadyClock::duration freshFor{};
};

}  // namespace rigwatch::linux_provider
