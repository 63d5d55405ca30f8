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
constexpr std::size_t kValueCapacity = ItemSource::kStuckFileCapacity;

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

namespace {

// How a name a formula uses reads as a value: nullopt for a name it may not
// use (only sub-features, as libsensors has it: "in1_input", never the bare
// "in1"). Flags and settings are plain integers, and no formula turns them.
struct NamedFile {
  KernelScale scale;
  bool turnedByFormula = false;
  std::string channel;
};

std::optional<NamedFile> namedFile(const std::string& name) {
  const std::size_t underscore = name.find('_');
  const auto scale = kernelScaleOf(name);
  if (underscore == std::string::npos || !scale) return std::nullopt;
  const std::string suffix = name.substr(underscore + 1);
  const auto attribute = classifyHwmonAttribute(name);
  const bool isFlag = attribute ? attribute->role == AttributeRole::kAlarm ||
                                      attribute->role == AttributeRole::kFault
                                : suffix == "beep";
  NamedFile named;
  if (!isFlag) named.scale = *scale;
  named.turnedByFormula = suffix == "input" || suffix == "average" || isLimitSuffix(suffix);
  named.channel = name.substr(0, underscore);
  return named;
}

}  // namespace

AttributeSource::AttributeSource(
    std::vector<AttributeFile> attributeFiles, std::string chipFolder,
    std::map<std::string, std::shared_ptr<const ComputeFormula>> channelFormulas,
    std::optional<DevicePower> power)
    : ItemSource({}, std::move(power)),
      files(std::move(attributeFiles)),
      sensorFiles(files.size()),
      folder(std::move(chipFolder)),
      formulas(std::move(channelFormulas)) {
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (files[index].compute) withFormula.push_back(index);
    if (files[index].faultFile) withFault.push_back(index);
  }
  if (!withFormula.empty()) {
    for (std::size_t index = 0; index < files.size(); ++index) {
      indexOfFile[lastPathPart(files[index].path)] = index;
    }
    // The names the formulas read that no sensor is read from become files
    // of their own, read with the sensors' in each refresh.
    for (std::size_t index : withFormula) {
      for (const std::string& name : namesReadBy(*files[index].compute)) {
        if (indexOfFile.count(name) != 0) continue;
        const NamedFile named = *namedFile(name);
        AttributeFile input;
        input.path = folder + "/" + name;
        input.multiplier = named.scale.multiplier;
        input.divisor = named.scale.divisor;
        indexOfFile[name] = files.size();
        files.push_back(std::move(input));
      }
    }
    inputValues.resize(files.size() - sensorFiles);
  }
  kept = KeptFiles(pathsOf(files));
}

std::unique_ptr<ItemSource> AttributeSource::unopenedCopy() const {
  const auto sensorsEnd = files.begin() + static_cast<std::ptrdiff_t>(sensorFiles);
  return std::make_unique<AttributeSource>(std::vector<AttributeFile>(files.begin(), sensorsEnd),
                                           folder, formulas, unopenedPower());
}

std::vector<std::string> AttributeSource::namesReadBy(const ComputeFormula& formula) const {
  std::vector<std::string> found;
  std::vector<const ComputeFormula*> toRead{&formula};
  // Formulas that name each other in a circle are read once each.
  std::vector<const ComputeFormula*> seen;
  while (!toRead.empty()) {
    const ComputeFormula* next = toRead.back();
    toRead.pop_back();
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
    seen.push_back(next);
    for (const std::string& name : next->names()) {
      const std::optional<NamedFile> named = namedFile(name);
      if (!named) continue;
      if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
      const auto channelFormula = formulas.find(named->channel);
      if (named->turnedByFormula && channelFormula != formulas.end()) {
        toRead.push_back(channelFormula->second.get());
      }
    }
  }
  return found;
}

void AttributeSource::read(const FileReader& reader, Readings& readings) {
  std::fill(inputValues.begin(), inputValues.end(), std::nullopt);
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
  if (!withFormula.empty()) {
    // Formulas read the raw values of the others, so they all start from
    // the refresh as read.
    raw.assign(readings.begin(), readings.begin() + static_cast<std::ptrdiff_t>(sensorFiles));
    raw.insert(raw.end(), inputValues.begin(), inputValues.end());
    const NameSource fromRefresh{&raw, nullptr};
    for (std::size_t index : withFormula) {
      if (!raw[index]) continue;
      readings[index] = computed(*files[index].compute, *raw[index], fromRefresh, 0);
    }
  }
  for (std::size_t index : withFault) {
    if (readings[*files[index].faultFile] == 1.0) readings[index].reset();
  }
}

void AttributeSource::readKept(const FileReader& reader, Readings& readings) {
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (index < apart.size() && apart[index] && takeApart(reader, index, readings)) continue;
    readKeptFile(reader, index, readings);
  }
}

void AttributeSource::readKeptFile(const FileReader& reader, std::size_t index,
                                   Readings& readings) {
  std::array<char, kValueCapacity> buffer;
  if (refreshTimes) refreshTimes->reading(&files[index].path);
  const long length = kept[index].read(reader, buffer.data(), buffer.size());
  if (refreshTimes) refreshTimes->reading(nullptr);
  if (length < 0) return;
  valueAt(readings, index) = attributeValue(
      files[index], std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

void AttributeSource::readWithinBudget(const FileReader& reader, Readings& readings) {
  std::vector<std::string> paths;
  std::vector<std::size_t> indexes;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (apart[index] && apart[index]->state() == SlowFile::State::kReadApart &&
        takeApart(reader, index, readings)) {
      continue;
    }
    if (apart[index] || !vouched[index]) {
      apart[index].reset();
      paths.push_back(files[index].path);
      indexes.push_back(index);
    } else {
      readKeptFile(reader, index, readings);
    }
  }
  if (refreshTimes) refreshTimes->beginBoundedWait();
  const std::vector<SlowFiles::Outcome> outcomes = slowFiles->readWithin(paths, kValueCapacity);
  if (refreshTimes) refreshTimes->endBoundedWait();
  for (std::size_t read = 0; read < outcomes.size(); ++read) {
    const std::size_t index = indexes[read];
    if (outcomes[read].answer) {
      vouched[index] = true;
      takeAnswer(index, *outcomes[read].answer, readings);
    } else if (outcomes[read].apart) {
      apart[index] = outcomes[read].apart;
      takeApart(reader, index, readings);
    } else {
      // Left out, with every reader thread held: no refresh may read it
      // before it has answered within the budget, so the next one tries.
      checkDue = true;
    }
  }
}

bool AttributeSource::takeApart(const FileReader& reader, std::size_t index, Readings& readings) {
  switch (apart[index]->state()) {
    case SlowFile::State::kReadApart:
      if (const auto answer = apart[index]->freshAnswer(freshFor, refreshedAt)) {
        takeAnswer(index, *answer, readings);
      } else if (apart[index]->replacedOnDisk(reader)) {
        // Its reader may be stuck on the file that was there for good; the
        // next refresh tries the new one within the budget.
        apart[index].reset();
        checkDue = true;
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

void AttributeSource::takeAnswer(std::size_t index, const FileAnswer& answer, Readings& readings) {
  if (answer.result >= 0) valueAt(readings, index) = attributeValue(files[index], answer.text);
}

std::optional<SystemClock::time_point> AttributeSource::readApartSince(std::size_t sensor) const {
  if (!slowFiles || sensor >= sensorFiles) return std::nullopt;
  return slowFiles->apartSince(files[sensor].path);
}

std::optional<double> AttributeSource::computed(const ComputeFormula& formula, double value,
                                                const NameSource& from, int depth) const {
  if (!formula.hasNames()) return formula.evaluate(value, nullptr);
  return formula.evaluate(
      value, [&](const std::string& name) { return valueOfName(name, from, depth + 1); });
}

std::optional<double> AttributeSource::valueOfName(const std::string& name, const NameSource& from,
                                                   int depth) const {
  if (depth > kMaxFormulaDepth) return std::nullopt;
  const std::optional<NamedFile> named = namedFile(name);
  if (!named) return std::nullopt;
  std::optional<double> value;
  if (from.refresh != nullptr) {
    if (const auto known = indexOfFile.find(name); known != indexOfFile.end()) {
      value = (*from.refresh)[known->second];
    }
  } else if (from.answers != nullptr) {
    const std::optional<FileAnswer> answer = (*from.answers)(folder + "/" + name);
    const auto integer = answer && answer->result >= 0 ? parseInteger(answer->text) : std::nullopt;
    if (integer) {
      value = static_cast<double>(*integer) * named->scale.multiplier / named->scale.divisor;
    }
  }
  const auto formula = formulas.find(named->channel);
  if (!value || !named->turnedByFormula || formula == formulas.end()) return value;
  return computed(*formula->second, *value, from, depth);
}

std::vector<std::string> AttributeSource::limitPaths(std::size_t sensor) const {
  std::vector<std::string> paths;
  if (sensor >= sensorFiles) return paths;
  const AttributeFile& file = files[sensor];
  if (file.limits.empty()) return paths;
  for (const auto& [suffix, path] : file.limits) paths.push_back(path);
  if (file.compute) {
    for (const std::string& name : namesReadBy(*file.compute)) paths.push_back(folder + "/" + name);
  }
  return paths;
}

ItemSource::Limits AttributeSource::limits(const AnswerOf& answerOf, std::size_t sensor,
                                           std::vector<std::string>& unanswered) const {
  Limits found;
  if (sensor >= sensorFiles) return found;
  const AttributeFile& file = files[sensor];
  const NameSource fromAnswers{nullptr, &answerOf};
  for (const auto& [suffix, path] : file.limits) {
    const std::optional<FileAnswer> answer = answerOf(path);
    if (!answer) {
      unanswered.push_back(suffix);
      continue;
    }
    const auto integer = answer->result >= 0 ? parseInteger(answer->text) : std::nullopt;
    if (!integer) continue;
    std::optional<double> value = static_cast<double>(*integer) * file.multiplier / file.divisor;
    if (file.compute) value = computed(*file.compute, *value, fromAnswers, 0);
    if (value) found.emplace_back(suffix, *value);
  }
  return found;
}

}  // namespace rigwatch::linux_provider
