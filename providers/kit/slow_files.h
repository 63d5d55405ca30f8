// Files whose reads do not answer within a budget. Some drivers wait inside
// read(): a 1-Wire sensor for its conversion (about 750 ms), an I2C chip
// that stopped answering for the bus timeout, a cloud VM's NVMe drive for
// seconds. A refresh that read such a file itself would hold its snapshot,
// and a read that waits in the kernel cannot be abandoned by the thread that
// made it. So a read that overruns the budget is left to finish on a reader
// thread, and that thread goes on reading the file on its own schedule until
// it answers within the budget again; refreshes take its latest answer
// meanwhile, and never read it themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_reader.h"
#include "provider_threads.h"

namespace rigwatch::provider_kit {

using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;

// One read of a small file: the byte count or the negated errno, and the
// bytes it gave.
struct FileAnswer {
  long result = 0;
  std::string text;
};

// How many periods of the reads apart an answer stays fresh for a reader
// that does not refresh (the details, discovery).
constexpr int kFreshPeriods = 3;

struct SlowFileSettings {
  // How often a file read apart is read again: about as often as a view or
  // an exporter asks.
  std::chrono::milliseconds period{1000};
  // Reader threads that checks and slow files may hold at once. A file that
  // never answers holds one for good, so past this many, files not yet read
  // within the budget are left out until a thread is free.
  std::size_t mostReaders = 8;
  // Threads that run refreshes at once, idle, working and stuck together. A
  // refresh stuck in a read that never returns holds one for good, and each
  // stall leaves its file read apart, so this is reached only by as many
  // files stalling after they had answered; past it, an item is not
  // refreshed until one is free.
  std::size_t mostProviderThreads = 16;
};

// A file read apart, by one reader thread at a time.
class SlowFile {
 public:
  enum class State {
    kReadApart,
    // It answered within the budget several times running: refreshes read
    // it themselves again.
    kPrompt,
    // Its reader stopped (its items were retired, or nobody asked for it):
    // a refresh that still wants it has to try it anew.
    kLeft,
  };

  SlowFile(std::string path, std::size_t capacity, std::optional<FileStamp> stamp);

  const std::string& path() const { return filePath; }
  std::size_t capacity() const { return answerCapacity; }
  // When its read first overran the budget.
  SystemClock::time_point since() const { return apartSince; }
  State state() const { return current.load(std::memory_order_acquire); }

  // Its latest answer while that is younger than maxAge. Asking is what
  // keeps its reader reading it.
  std::optional<FileAnswer> freshAnswer(SteadyClock::duration maxAge, SteadyClock::time_point now);

  // Whether its path names another file now than the one its reader went
  // to read (a FIFO replaced by a regular file, a chip gone and back): the
  // reader may be stuck on the old one for good, and the new one has to be
  // tried afresh. Looks at the path with stat, which opens nothing.
  bool replacedOnDisk(const FileReader& files) const;

 private:
  friend class SlowFiles;

  void record(FileAnswer answer, SteadyClock::duration took, SteadyClock::duration budget);
  void willRead(std::optional<FileStamp> stamp);

  const std::string filePath;
  const std::size_t answerCapacity;
  const SystemClock::time_point apartSince;
  std::atomic<State> current{State::kReadApart};

  // Under SlowFiles::mutex.
  bool retired = false;

  mutable std::mutex mutex;
  // What the path named when its reader last went to read it.
  std::optional<FileStamp> readStamp;
  std::optional<FileAnswer> latest;
  SteadyClock::time_point answeredAt{};
  SteadyClock::time_point askedAt;
  int promptAnswers = 0;
};

// The slow files of a provider, by path: they outlive the inventories that
// read them, so a later initialize finds a file still blocked where the
// previous one left it instead of blocking a second thread on it.
class SlowFiles : public std::enable_shared_from_this<SlowFiles> {
 public:
  static std::shared_ptr<SlowFiles> make(std::shared_ptr<const FileReader> files,
                                         SlowFileSettings settings = {});

  std::chrono::milliseconds budget() const;
  const std::shared_ptr<const FileReader>& reader() const { return files; }
  std::chrono::milliseconds period() const { return settings.period; }
  void setBudget(std::chrono::milliseconds budget);

  // The outcome of one path: its answer, when it came within the budget;
  // else the file read apart; neither when it was left out (no reader
  // thread to be had).
  struct Outcome {
    std::optional<FileAnswer> answer;
    std::shared_ptr<SlowFile> apart;
  };
  // Reads the paths one after another on a reader thread, reading at most
  // capacity bytes of each, and waits for each read at most the budget. A
  // read that overruns it makes its file slow, and the paths after it are
  // read on a new thread. A path already read apart is not read again,
  // unless it names another file now than the one its reader is on.
  std::vector<Outcome> readWithin(const std::vector<std::string>& paths, std::size_t capacity);

  // Starts reading path apart at once, as a check whose read of it overran
  // would: a refresh that read it itself was given up in that read. Nothing
  // where it is read apart already, or past the cap of readers.
  void readApartNow(const std::string& path, std::size_t capacity);
  // The file at path while it is read apart; null otherwise.
  std::shared_ptr<SlowFile> apartFile(const std::string& path) const;

  // Stops the reading apart of every file, each after its read in
  // progress: its items are being retired. A later readWithin that wants
  // one whose read is still in progress takes it back.
  void retireAll();

  // When the file at path began to be read apart, while it is.
  std::optional<SystemClock::time_point> apartSince(const std::string& path) const;
  // The reader threads slow files hold now.
  std::size_t readers() const;

 private:
  struct Job;

  SlowFiles(std::shared_ptr<const FileReader> files, SlowFileSettings settings);

  FileAnswer readOnce(const std::string& path, std::size_t capacity) const;
  // Under mutex: forgets file, unless the path has gone to another since.
  void forget(const std::shared_ptr<SlowFile>& file);
  static void runJob(std::shared_ptr<SlowFiles> self, std::shared_ptr<Job> job);
  static void readFromNow(std::shared_ptr<SlowFiles> self, std::shared_ptr<SlowFile> file);
  void readApart(const std::shared_ptr<SlowFile>& file);
  // Under mutex: whether the reader of file stops now, and if so forgets it.
  bool readerStops(const std::shared_ptr<SlowFile>& file);
  // A thread of readWithin that ends without becoming a file's reader.
  void releaseReader();

  const std::shared_ptr<const FileReader> files;
  const SlowFileSettings settings;
  // Where the checks' reads run: a warm thread where one is idle, so that
  // discovery's reads, one after another, each cost no thread start. Their
  // count is bounded by readerCount, not by the pool.
  const std::shared_ptr<ProviderThreads> jobThreads;
  std::atomic<std::chrono::milliseconds::rep> budgetMilliseconds;

  mutable std::mutex mutex;
  std::condition_variable retiring;
  std::map<std::string, std::shared_ptr<SlowFile>> byPath;
  // Threads started by readWithin and not yet ended: each takes its place
  // here before it starts, so that racing checks cannot pass mostReaders.
  std::size_t readerCount = 0;
};

}  // namespace rigwatch::provider_kit
