#include "slow_files.h"

#include <system_error>
#include <thread>
#include <utility>

#include "read_budget.h"

namespace rigwatch::provider_kit {

namespace {

// Answers within the budget, one after another, that give a file back to
// the refreshes: one could be luck between two stalls.
constexpr int kPromptAnswersToReturn = 3;

// Periods without a refresh asking for a file before its reader stops.
constexpr int kUnaskedPeriods = 10;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

SlowFile::SlowFile(std::string path, std::size_t capacity, std::optional<FileStamp> stamp)
    : filePath(std::move(path)),
      answerCapacity(capacity),
      apartSince(SystemClock::now()),
      readStamp(stamp),
      askedAt(SteadyClock::now()) {}

std::optional<FileAnswer> SlowFile::freshAnswer(SteadyClock::duration maxAge,
                                                SteadyClock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex);
  askedAt = now;
  if (!latest || now - answeredAt > maxAge) return std::nullopt;
  return latest;
}

bool SlowFile::replacedOnDisk(const FileReader& files) const {
  std::optional<FileStamp> stamp;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stamp = readStamp;
  }
  const std::optional<FileStamp> now = files.stampOf(filePath);
  // A path that names nothing now has nothing new to try either.
  return stamp && now && !now->sameFile(*stamp);
}

void SlowFile::willRead(std::optional<FileStamp> stamp) {
  std::lock_guard<std::mutex> lock(mutex);
  readStamp = stamp;
}

void SlowFile::record(FileAnswer answer, SteadyClock::duration took, SteadyClock::duration budget) {
  std::lock_guard<std::mutex> lock(mutex);
  latest = std::move(answer);
  answeredAt = SteadyClock::now();
  promptAnswers = took <= budget ? promptAnswers + 1 : 0;
}

// The reads of one readWithin, made on a reader thread while the caller
// waits. `reading` and `readingSince` tell the caller which read is in
// progress and since when; `abandoned` tells the thread which read the
// caller stopped waiting for.
struct SlowFiles::Job {
  std::vector<std::string> paths;
  std::size_t capacity = 0;

  std::mutex mutex;
  std::condition_variable finished;
  std::vector<FileAnswer> answers;
  std::size_t reading = 0;
  SteadyClock::time_point readingSince;
  // What the path of the read in progress named as it began.
  std::optional<FileStamp> readingStamp;
  bool done = false;
  std::size_t abandoned = kNone;
  // The file the abandoned read goes on as; null when it is dropped.
  std::shared_ptr<SlowFile> handedTo;
};

std::shared_ptr<SlowFiles> SlowFiles::make(std::shared_ptr<const FileReader> files,
                                           SlowFileSettings settings) {
  return std::shared_ptr<SlowFiles>(new SlowFiles(std::move(files), settings));
}

SlowFiles::SlowFiles(std::shared_ptr<const FileReader> files, SlowFileSettings settings)
    : files(std::move(files)),
      settings(settings),
      jobThreads(ProviderThreads::make(settings.mostReaders)),
      budgetMilliseconds(kDefaultReadBudget.count()) {}

std::chrono::milliseconds SlowFiles::budget() const {
  return std::chrono::milliseconds(budgetMilliseconds.load(std::memory_order_relaxed));
}

void SlowFiles::setBudget(std::chrono::milliseconds budget) {
  budgetMilliseconds.store(budget.count(), std::memory_order_relaxed);
}

FileAnswer SlowFiles::readOnce(const std::string& path, std::size_t capacity) const {
  FileAnswer answer;
  answer.text.resize(capacity);
  answer.result = files->readAttribute(path, answer.text.data(), capacity);
  answer.text.resize(answer.result > 0 ? static_cast<std::size_t>(answer.result) : 0);
  return answer;
}

std::vector<SlowFiles::Outcome> SlowFiles::readWithin(const std::vector<std::string>& paths,
                                                      std::size_t capacity) {
  std::vector<Outcome> outcomes(paths.size());
  // The paths still to read, by their place in `paths`.
  std::vector<std::size_t> toRead;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t index = 0; index < paths.size(); ++index) {
      const auto found = byPath.find(paths[index]);
      if (found != byPath.end() && found->second->replacedOnDisk(*files)) {
        // Its reader stops once its read of the old file returns, if ever,
        // and keeps its place in the count until then.
        found->second->retired = true;
        retiring.notify_all();
        byPath.erase(found);
        toRead.push_back(index);
      } else if (found != byPath.end()) {
        found->second->retired = false;
        outcomes[index].apart = found->second;
      } else {
        toRead.push_back(index);
      }
    }
  }

  const SteadyClock::duration limit = budget();
  std::size_t next = 0;
  while (next < toRead.size()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (readerCount >= settings.mostReaders) break;
      ++readerCount;
    }
    auto job = std::make_shared<Job>();
    job->capacity = capacity;
    for (std::size_t index = next; index < toRead.size(); ++index) {
      job->paths.push_back(paths[toRead[index]]);
    }
    job->readingSince = SteadyClock::now();
    std::function<void()> run = [self = shared_from_this(), job] { runJob(self, job); };
    // A pool full of threads just giving their places back: a thread of its
    // own, which the count bounds all the same.
    if (!jobThreads->run(run)) {
      try {
        std::thread(std::move(run)).detach();
      } catch (const std::system_error&) {
        releaseReader();
        break;
      }
    }

    std::unique_lock<std::mutex> lock(job->mutex);
    while (!job->done) {
      const SteadyClock::time_point deadline = job->readingSince + limit;
      if (SteadyClock::now() >= deadline) break;
      job->finished.wait_until(lock, deadline);
    }
    for (std::size_t answered = 0; answered < job->answers.size(); ++answered) {
      outcomes[toRead[next + answered]].answer = std::move(job->answers[answered]);
    }
    if (job->done) break;

    // The read in progress overran: it goes on as the file's reader.
    const std::size_t overran = next + job->reading;
    const std::string& path = paths[toRead[overran]];
    job->abandoned = job->reading;
    {
      std::lock_guard<std::mutex> registry(mutex);
      auto [entry, added] = byPath.try_emplace(path, nullptr);
      // The thread keeps its place in readerCount as the file's reader; a
      // file another check registered first has its own, and this thread
      // gives its place back once its read returns.
      if (added) {
        entry->second = std::make_shared<SlowFile>(path, capacity, job->readingStamp);
        job->handedTo = entry->second;
      }
      entry->second->retired = false;
      outcomes[toRead[overran]].apart = entry->second;
    }
    next = overran + 1;
  }
  return outcomes;
}

void SlowFiles::runJob(std::shared_ptr<SlowFiles> self, std::shared_ptr<Job> job) {
  std::size_t index = 0;
  {
    // The caller may have given the first read up before this thread ran.
    std::optional<FileStamp> stamp = self->files->stampOf(job->paths[0]);
    std::lock_guard<std::mutex> lock(job->mutex);
    job->readingStamp = stamp;
    if (job->abandoned == 0 && job->handedTo) job->handedTo->willRead(stamp);
  }
  for (;;) {
    const SteadyClock::time_point started = SteadyClock::now();
    FileAnswer answer = self->readOnce(job->paths[index], job->capacity);
    // Looked at before the answer is published, so that the read in
    // progress and what its path named change together.
    std::optional<FileStamp> nextStamp;
    if (index + 1 < job->paths.size()) nextStamp = self->files->stampOf(job->paths[index + 1]);
    std::shared_ptr<SlowFile> apart;
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      if (job->abandoned != index) {
        // The answer and the next read in progress change together, so the
        // caller never takes an answered read for the one that overran.
        job->answers.push_back(std::move(answer));
        if (++index == job->paths.size()) {
          // Given back before the caller hears of the end, so that a count
          // taken after a check has no thread of that check in it.
          self->releaseReader();
          job->done = true;
          job->finished.notify_one();
          return;
        }
        job->reading = index;
        job->readingSince = SteadyClock::now();
        job->readingStamp = nextStamp;
        continue;
      }
      apart = std::move(job->handedTo);
    }
    if (!apart) {
      self->releaseReader();
      return;
    }
    apart->record(std::move(answer), SteadyClock::now() - started, self->budget());
    self->readApart(apart);
    return;
  }
}

void SlowFiles::readApartNow(const std::string& path, std::size_t capacity) {
  std::shared_ptr<SlowFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (byPath.count(path) != 0 || readerCount >= settings.mostReaders) return;
    file = std::make_shared<SlowFile>(path, capacity, std::nullopt);
    byPath[path] = file;
    ++readerCount;
  }
  try {
    std::thread(readFromNow, shared_from_this(), file).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(mutex);
    file->current.store(SlowFile::State::kLeft, std::memory_order_release);
    forget(file);
    --readerCount;
  }
}

void SlowFiles::readFromNow(std::shared_ptr<SlowFiles> self, std::shared_ptr<SlowFile> file) {
  file->willRead(self->files->stampOf(file->path()));
  const SteadyClock::time_point started = SteadyClock::now();
  FileAnswer answer = self->readOnce(file->path(), file->capacity());
  file->record(std::move(answer), SteadyClock::now() - started, self->budget());
  self->readApart(file);
}

std::shared_ptr<SlowFile> SlowFiles::apartFile(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = byPath.find(path);
  return found == byPath.end() ? nullptr : found->second;
}

void SlowFiles::readApart(const std::shared_ptr<SlowFile>& file) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (readerStops(file)) return;
      retiring.wait_for(lock, settings.period, [&] { return file->retired; });
      if (readerStops(file)) return;
    }
    file->willRead(files->stampOf(file->path()));
    const SteadyClock::time_point started = SteadyClock::now();
    FileAnswer answer = readOnce(file->path(), file->capacity());
    file->record(std::move(answer), SteadyClock::now() - started, budget());
  }
}

bool SlowFiles::readerStops(const std::shared_ptr<SlowFile>& file) {
  SlowFile::State ending = SlowFile::State::kLeft;
  {
    std::lock_guard<std::mutex> lock(file->mutex);
    if (file->promptAnswers >= kPromptAnswersToReturn) {
      ending = SlowFile::State::kPrompt;
    } else if (!file->retired &&
               SteadyClock::now() - file->askedAt < kUnaskedPeriods * settings.period) {
      return false;
    }
  }
  file->current.store(ending, std::memory_order_release);
  forget(file);
  --readerCount;
  return true;
}

void SlowFiles::forget(const std::shared_ptr<SlowFile>& file) {
  const auto found = byPath.find(file->path());
  if (found != byPath.end() && found->second == file) byPath.erase(found);
}

void SlowFiles::releaseReader() {
  std::lock_guard<std::mutex> lock(mutex);
  --readerCount;
}

void SlowFiles::retireAll() {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& [path, file] : byPath) file->retired = true;
  retiring.notify_all();
}

std::optional<SystemClock::time_point> SlowFiles::apartSince(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = byPath.find(path);
  if (found == byPath.end()) return std::nullopt;
  return found->second->since();
}

std::size_t SlowFiles::readers() const {
  std::lock_guard<std::mutex> lock(mutex);
  return readerCount;
}

}  // namespace rigwatch::provider_kit
