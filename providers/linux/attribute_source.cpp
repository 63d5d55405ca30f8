#include "attribute_source.h"

#include <array>

#include "discovery.h"
#include "hwmon_attributes.h"
#include "text_values.h"

namespace rigwatch::linux_provider {

namespace {

constexpr double kAbsoluteZeroCelsius = -273.15;

// Numeric attributes are a few digits; texts compared here (a battery's
// status) are one word.
constexpr std::size_t kValueCapacity = 64;

// Formulas that name each other in a circle end here with no value.
constexpr int kMaxFormulaDepth = 8;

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

AttributeSource::AttributeSource(
    std::vector<AttributeFile> attributeFiles, std::string folder,
    std::map<std::string, std::shared_ptr<const ComputeFormula>> formulas,
    std::optional<DevicePower> power)
    : ItemSource(pathsOf(attributeFiles), std::move(power)),
      files(std::move(attributeFiles)),
      folder(std::move(folder)),
      formulas(std::move(formulas)) {
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (files[index].compute) withFormula.push_back(index);
  }
  if (withFormula.empty()) return;
  for (std::size_t index = 0; index < files.size(); ++index) {
    indexOfFile[lastPathPart(files[index].path)] = index;
  }
}

void AttributeSource::read(const FileReader& reader, Readings& readings) {
  std::array<char, kValueCapacity> buffer;
  for (std::size_t index = 0; index < files.size() && index < readings.size(); ++index) {
    const long length = kept[index].read(reader, buffer.data(), buffer.size());
    if (length < 0) continue;
    readings[index] = attributeValue(
        files[index], std::string_view(buffer.data(), static_cast<std::size_t>(length)));
  }
  if (withFormula.empty()) return;
  // Formulas read the raw values of the others, so they all start from the
  // refresh as read.
  raw = readings;
  for (std::size_t index : withFormula) {
    if (index >= readings.size() || !raw[index]) continue;
    readings[index] = computed(reader, *files[index].compute, *raw[index], &raw, 0);
  }
}

std::optional<double> AttributeSource::computed(const FileReader& reader,
                                                const ComputeFormula& formula, double value,
                                                const Readings* refresh, int depth) const {
  if (!formula.hasNames()) return formula.evaluate(value, nullptr);
  return formula.evaluate(value, [&](const std::string& name) {
    return valueOfName(reader, name, refresh, depth + 1);
  });
}

std::optional<double> AttributeSource::valueOfName(const FileReader& reader,
                                                   const std::string& name, const Readings* refresh,
                                                   int depth) const {
  if (depth > kMaxFormulaDepth) return std::nullopt;
  const std::size_t underscore = name.find('_');
  const auto scale = kernelScaleOf(name);
  // Only sub-features are named, as libsensors has it: "in1_input", never
  // the bare "in1".
  if (underscore == std::string::npos || !scale) return std::nullopt;
  const std::string suffix = name.substr(underscore + 1);
  // Flags and settings are plain integers, and no formula turns them.
  const auto attribute = classifyHwmonAttribute(name);
  const bool isFlag = attribute ? attribute->role == AttributeRole::kAlarm ||
                                      attribute->role == AttributeRole::kFault
                                : suffix == "beep";
  std::optional<double> value;
  const auto known = indexOfFile.find(name);
  if (refresh != nullptr && known != indexOfFile.end() && known->second < refresh->size()) {
    value = (*refresh)[known->second];
  } else if (const auto text = readAttributeText(reader, folder + "/" + name)) {
    if (const auto integer = parseInteger(*text)) {
      value = isFlag ? static_cast<double>(*integer)
                     : static_cast<double>(*integer) * scale->multiplier / scale->divisor;
    }
  }
  const bool turnedByFormula = suffix == "input" || suffix == "average" || isLimitSuffix(suffix);
  const auto formula = formulas.find(name.substr(0, underscore));
  if (!value || !turnedByFormula || formula == formulas.end()) return value;
  return computed(reader, *formula->second, *value, refresh, depth);
}

ItemSource::Limits AttributeSource::limits(const FileReader& reader, std::size_t sensor) const {
  Limits found;
  if (sensor >= files.size()) return found;
  const AttributeFile& file = files[sensor];
  for (const auto& [suffix, path] : file.limits) {
    const auto text = readAttributeText(reader, path);
    const auto integer = text ? parseInteger(*text) : std::nullopt;
    if (!integer) continue;
    std::optional<double> value = static_cast<double>(*integer) * file.multiplier / file.divisor;
    if (file.compute) value = computed(reader, *file.compute, *value, nullptr, 0);
    if (value) found.emplace_back(suffix, *value);
  }
  return found;
}

}  // namespace rigwatch::linux_provider
