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
// leaves its reading out of this refresh.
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

 protected:
  void read(const FileReader& reader, Readings& readings) override;

 private:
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
};

}  // namespace rigwatch::linux_provider
