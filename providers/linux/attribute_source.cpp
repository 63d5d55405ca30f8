#include "attribute_source.h"

#include <array>

#include "text_values.h"

namespace rigwatch::linux_provider {

namespace {

constexpr double kAbsoluteZeroCelsius = -273.15;

// Numeric attributes are a few digits; texts compared here (a battery's
// status) are one word.
constexpr std::size_t kValueCapacity = 64;

std::vector<std::string> pathsOf(const std::vector<AttributeFile>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const AttributeFile& file : files) paths.push_back(file.path);
  return paths;
}

}  // namespace

std::optional<double> attributeValue(const AttributeFile& file, std::string_view text) {
  if (file.kind == AttributeFile::Kind::kTextEquals) {
    return trimmed(text) == file.expected ? 1.0 : 0.0;
  }
  const std::optional<int64_t> raw = parseInteger(text);
  if (!raw) return std::nullopt;
  if (file.kind == AttributeFile::Kind::kOnOff) return *raw != 0 ? 1.0 : 0.0;
  const double value = static_cast<double>(*raw) * file.multiplier / file.divisor;
  if (file.kind == AttributeFile::Kind::kTemperature && value < kAbsoluteZeroCelsius) {
    return std::nullopt;
  }
  return value;
}

AttributeSource::AttributeSource(std::vector<AttributeFile> attributeFiles)
    : ItemSource(pathsOf(attributeFiles)), files(std::move(attributeFiles)) {}

void AttributeSource::read(const FileReader& reader, Readings& readings) {
  std::array<char, kValueCapacity> buffer;
  for (std::size_t index = 0; index < files.size() && index < readings.size(); ++index) {
    const long length = kept[index].read(reader, buffer.data(), buffer.size());
    if (length < 0) continue;
    readings[index] = attributeValue(
        files[index], std::string_view(buffer.data(), static_cast<std::size_t>(length)));
  }
}

}  // namespace rigwatch::linux_provider
