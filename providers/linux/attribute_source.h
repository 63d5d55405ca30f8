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
};

// The reading an attribute's text stands for; nullopt when it is none.
std::optional<double> attributeValue(const AttributeFile& file, std::string_view text);

// Reads each file with one bounded read; a file that is absent or fails
// leaves its reading out of this refresh. With slow files given at open, a
// file whose read overruns their budget is read apart from then on, and the
// refresh takes its latest answer while that is fresh: younger than three
// times the time since the previous refresh, or than three periods of the
// reads apart where refreshes come more often.
class AttributeSource final : public ItemSource {
 public:
  // folder is where the names a formula uses ("in0_input") are files; the
  // formulas are those of every channel, by channel name ("in0"). A power
  // state's Suspended reading is a sensor after those of the files.
  explicit AttributeSource(
      std::vector<AttributeFile> files, std::string folder = {},
      std::map<std::string, std::shared_ptr<const ComputeFormula>> formulas = {},
      std::optional<DevicePower> power = std::nullopt);

  Limits limits(const FileReader& reader, std::size_t sensor) const override;
  std::optional<SystemClock::time_point> readApartSince(std::size_t sensor) const override;

 protected:
  void read(const FileReader& reader, Readings& readings) override;

 private:
  // The readings from the kept files, but for those read apart.
  void readKept(const FileReader& reader, Readings& readings);
  // The readings of the files not vouched for by path through the slow
  // files, each waited for no longer than their budget; the others from the
  // kept files. This is how a refresh finds which file held the one before:
  // a read made by the refresh itself cannot be left behind.
  void readWithinBudget(const FileReader& reader, Readings& readings);
  void readKeptFile(const FileReader& reader, std::size_t index, Readings& readings);
  // Takes the reading of a file read apart, while it is; false when it is
  // read by the refreshes again.
  bool takeApart(std::size_t index, Readings& readings);
  void takeAnswer(std::size_t index, const FileAnswer& answer, Readings& readings) const;

  // The value of a sub-feature a formula names: this refresh's reading of
  // it where the refresh has one (refresh is null for the details), else
  // its file read now; its own channel's formula applied either way.
  std::optional<double> valueOfName(const FileReader& reader, const std::string& name,
                                    const Readings* refresh, int depth) const;
  std::optional<double> computed(const FileReader& reader, const ComputeFormula& formula,
                                 double value, const Readings* refresh, int depth) const;

  std::vector<AttributeFile> files;
  std::string folder;
  std::map<std::string, std::shared_ptr<const ComputeFormula>> formulas;
  // Only where some file has a formula: the files by name, and the raw
  // readings of the refresh in progress, which the formulas read.
  std::map<std::string, std::size_t> indexOfFile;
  std::vector<std::size_t> withFormula;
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
