#include "budgeted_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rigwatch::provider_kit {

long BudgetedFileReader::readAttribute(const std::string& path, char* buffer,
                                       std::size_t capacity) const {
  SlowFiles::Outcome outcome = std::move(slow.readWithin({path}, capacity).front());
  std::optional<FileAnswer> answer = std::move(outcome.answer);
  if (!answer && outcome.apart) {
    answer = outcome.apart->freshAnswer(slow.period() * kFreshPeriods, SteadyClock::now());
  }
  if (!answer) return -ETIMEDOUT;
  if (answer->result < 0) return answer->result;
  const std::size_t length = std::min(answer->text.size(), capacity);
  std::memcpy(buffer, answer->text.data(), length);
  return static_cast<long>(length);
}

}  // namespace rigwatch::provider_kit
