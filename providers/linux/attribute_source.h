// Items whose every sensor is one small sysfs file: hwmon chips, batteries,
// thermal zones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kept_file.h"
#include "sensor_item.h"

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
};

// The reading an attribute's text stands for; nullopt when it is none.
std::optional<double> attributeValue(const AttributeFile& file, std::string_view text);

// Reads each file with one bounded read; a file that is absent or fails
// leaves its reading out of this refresh.
class AttributeSource final : public ItemSource {
 public:
  explicit AttributeSource(std::vector<AttributeFile> files);

 protected:
  void read(const FileReader& reader, Readings& readings) override;

 private:
  std::vector<AttributeFile> files;
};

}  // namespace rigwatch::linux_provider
