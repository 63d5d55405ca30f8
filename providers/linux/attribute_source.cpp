#include "attribute_source.h"

#include <algorithm>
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

// How many refresh intervals an answer read apart stays fresh.
constexpr int kFreshIntervals = 3;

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
  if (!slowFiles) {
    readKept(reader, readings);
  } else {
    refreshedAt = SteadyClock::now();
    const SteadyClock::duration period = slowFiles->period();
    const SteadyClock::duration interval =
        previousRefresh ? refreshedAt - *previousRefresh : period;
    previousRefresh = refreshedAt;
    freshFor = kFreshIntervals * std::max(interval, period);
    apart.resize(files.size());
    vouched.resize(files.size());
    if (checkDue) {
      checkDue = false;
      readWithinBudget(reader, readings);
    } else {
      readKept(reader, readings);
      // Two clock reads per refresh, not per file: the check after it finds
      // the file that took so long.
      if (SteadyClock::now() - refreshedAt > slowFiles->budget()) {
        checkDue = true;
        vouched.assign(files.size(), false);
      }
    }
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

void AttributeSource::readKept(const FileReader& reader, Readings& readings) {
  for (std::size_t index = 0; index < files.size() && index < readings.size(); ++index) {
    if (index < apart.size() && apart[index] && takeApart(index, readings)) continue;
    readKeptFile(reader, index, readings);
  }
}

void AttributeSource::readKeptFile(const FileReader& reader, std::size_t index,
                                   Readings& readings) {
  std::array<char, kValueCapacity> buffer;
  const long length = kept[index].read(reader, buffer.data(), buffer.size());
  if (length < 0) return;
  readings[index] = attributeValue(
      files[index], std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

void AttributeSource::readWithinBudget(const FileReader& reader, Readings& readings) {
  std::vector<std::string> paths;
  std::vector<std::size_t> indexes;
  for (std::size_t index = 0; index < files.size() && index < readings.size(); ++index) {
    if (apart[index] && apart[index]->state() == SlowFile::State::kReadApart) {
      takeApart(index, readings);
    } else if (apart[index] || !vouched[index]) {
      apart[index].reset();
      paths.push_back(files[index].path);
      indexes.push_back(index);
    } else {
      readKeptFile(reader, index, readings);
    }
  }
  const std::vector<SlowFiles::Outcome> outcomes = slowFiles->readWithin(paths, kValueCapacity);
  for (std::size_t read = 0; read < outcomes.size(); ++read) {
    const std::size_t index = indexes[read];
    if (outcomes[read].answer) {
      vouched[index] = true;
      takeAnswer(index, *outcomes[read].answer, readings);
    } else if (outcomes[read].apart) {
      apart[index] = outcomes[read].apart;
      takeApart(index, readings);
    } else {
      // Left out, with every reader thread held: no refresh may read it
      // before it has answered within the budget, so the next one tries.
      checkDue = true;
    }
  }
}

bool AttributeSource::takeApart(std::size_t index, Readings& readings) {
  switch (apart[index]->state()) {
    case SlowFile::State::kReadApart:
      if (const auto answer = apart[index]->freshAnswer(freshFor, refreshedAt)) {
        takeAnswer(index, *answer, readings);
      }
      return true;
    case SlowFile::State::kPrompt:
      apart[index].reset();
      vouched[index] = true;
      return false;
    case SlowFile::State::kLeft:
      // Its reader has stopped while the file may still be slow: the next
      // refresh tries it within the budget.
      apart[index].reset();
      checkDue = true;
      return true;
  }
  return true;
}

void AttributeSource::takeAnswer(std::size_t index, const FileAnswer& answer,
                                 Readings& readings) const {
  if (answer.result >= 0) readings[index] = attributeValue(files[index], answer.text);
}

std::optional<SystemClock::time_point> AttributeSource::readApartSince(std::size_t sensor) const {
  if (!slowFiles || sensor >= files.size()) return std::nullopt;
  return slowFiles->apartSince(files[sensor].path);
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
