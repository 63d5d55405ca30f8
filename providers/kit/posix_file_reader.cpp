/*
 * Does the kit's file access with Linux system calls and turns each failure into a negated errno,
 * nullopt, an empty list or a refusal phrase. PosixFileReader holds no state: calls that take a
 * path open and close what they need, while openForRereading hands out a descriptor that
 * readFromStart and readWholeFromStart then read again from offset 0. Descriptor closes the files
 * opened here on every return path. FileStamp is filled from stat results, and KeptFiles compares
 * stamps to notice a changed folder or a file replaced under its name.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "file_reader.h"
#include "text_values.h"

namespace rigwatch::provider_kit {

namespace {

// procfs files grow with the number of CPUs; this bound is far above any
// machine's /proc/cpuinfo and keeps a runaway file from eating memory.
constexpr std::size_t kMaxProcFileBytes = 16 * 1024 * 1024;

// sysfs attributes are at most one page.
constexpr std::size_t kAttributeTextCapacity = 4096;

// Lets unique_ptr close the stream however the listing ends; unique_ptr does not call it for a
// null DIR.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// Reads from offset until the end: read(2) when offset is negative (the
// file's own position), pread(2) from there otherwise.
std::optional<std::string> readToEnd(int fd, off_t offset) {
  std::string text;
  std::array<char, 16384> chunk;
  for (;;) {
    const ssize_t count = offset < 0 ? ::read(fd, chunk.data(), chunk.size())
                                     : ::pread(fd, chunk.data(), chunk.size(), offset);
    // An error part way drops what was read so far, so a caller gets the whole text or none.
    if (count < 0) return std::nullopt;
    if (count == 0) return text;
    // Checked before appending, so the text never grows past the bound: 1,024 full chunks of
    // 16,384 bytes make exactly 16 MiB and pass, one byte more gives nullopt rather than a cut
    // text.
    if (text.size() + static_cast<std::size_t>(count) > kMaxProcFileBytes) return std::nullopt;
    text.append(chunk.data(), static_cast<std::size_t>(count));
    // pread does not move the file's own position, so the offset is advanced here: 0, then 16,384
    // after a full chunk. A negative offset stays as it is and keeps choosing read.
    if (offset >= 0) offset += count;
  }
}

// What a file that is not a regular one is, for a refusal; nullptr for a
// regular file.
const char* irregularKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Whole multiples are given in MiB, others in exact bytes so that no rounding misstates the cap:
// 2,097,152 gives "2 MiB", 1,500,000 gives "1500000 bytes".
std::string mebibytes(std::size_t bytes) {
  const std::size_t mebibyte = 1024 * 1024;
  if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

FileStamp stampFrom(const struct stat& status) {
  FileStamp stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.links = status.st_nlink;
  stamp.modified = status.st_mtim;
  stamp.changed = status.st_ctim;
  return stamp;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this check a self-move would close the descriptor and then lose it.
  if (this != &other) {
    reset();
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

void Descriptor::reset() {
  if (fd >= 0) ::close(fd);
  // Marks it closed, so that a later reset or the destructor does not close a number the process
  // may have reused by then.
  fd = -1;
}

// Times are compared to the nanosecond, and the link count and change time count too, so a
// difference in any field makes KeptFiles reopen the folder's files.
bool FileStamp::operator==(const FileStamp& other) const {
  const auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return sameFile(other) && links == other.links && same(modified, other.modified) &&
         same(changed, other.changed);
}

long PosixFileReader::readAttribute(const std::string& path, char* buffer,
                                    std::size_t capacity) const {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return -errno;
  const ssize_t count = ::read(file.get(), buffer, capacity);
  // The value is computed before file is destroyed, so the close cannot overwrite errno.
  return count < 0 ? -errno : static_cast<long>(count);
}

long PosixFileReader::checkReadable(const std::string& path) const {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return -errno;
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return -errno;
  // Opening a folder read-only succeeds on Linux, so only its type shows that it cannot be read as
  // a file.
  return S_ISDIR(status.st_mode) ? -EISDIR : 0;
}

std::optional<std::string> PosixFileReader::readFile(const std::string& path) const {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  return readToEnd(file.get(), -1);
}

WholeFile PosixFileReader::readRegularFile(const std::string& path, std::size_t maxBytes) const {
  const auto refused = [](std::string why) { return WholeFile{std::nullopt, std::move(why)}; };
  // Takes errno as it is when called, so it must run before another system call can change it.
  const auto failed = [&] {
    return refused("cannot be read: " + std::string(std::strerror(errno)));
  };
  const auto irregular = [&](const char* kind) {
    return refused(std::string("is ") + kind + ", not a regular file; it is not read");
  };
  struct stat status;
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer, and a
  // device's open may wait on its hardware.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    // A socket cannot be opened at all (ENXIO); say what it is.
    const int openError = errno;
    if (::stat(path.c_str(), &status) == 0) {
      if (const char* kind = irregularKind(status.st_mode)) return irregular(kind);
    }
    // The stat above may have changed errno; the caller should hear why the open failed.
    errno = openError;
    return failed();
  }
  if (::fstat(file.get(), &status) != 0) return failed();
  if (const char* kind = irregularKind(status.st_mode)) return irregular(kind);
  const auto overCap = [&] {
    return refused("is over the cap of " + mebibytes(maxBytes) +
                   " for a configuration file; it is not read");
  };
  // Refuses a file already too large before reading it; one of exactly maxBytes passes.
  if (static_cast<std::size_t>(status.st_size) > maxBytes) return overCap();
  // Read to the end rather than to st_size: the file may grow while it is
  // read, and must not grow past the cap.
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  std::array<char, 16384> chunk;
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
    // An interrupted read is tried again here, whereas readToEnd gives up on any error.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed();
    // An empty file ends here at once with an empty text, which is set and so differs from a
    // refusal.
    if (count == 0) return WholeFile{std::move(text), {}};
    if (text.size() + static_cast<std::size_t>(count) > maxBytes) return overCap();
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

std::vector<std::string> PosixFileReader::listDirectory(const std::string& path) const {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory.get())) {
    // Copied, because the next readdir may reuse the entry's storage.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // readdir promises no order. Sorting by bytes gives the same one each time, though not a numeric
  // one: "hwmon10" comes before "hwmon2".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> PosixFileReader::resolvePath(const std::string& path) const {
  // With a null second argument realpath allocates the result itself, and it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (resolved == nullptr) return std::nullopt;
  return std::string(resolved.get());
}

bool PosixFileReader::isDirectory(const std::string& path) const {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::string> PosixFileReader::readLink(const std::string& path) const {
  std::array<char, PATH_MAX> target;
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  // readlink neither ends the text with a null nor reports a cut one, so a target that fills the
  // whole buffer is taken as possibly cut and refused.
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

// The caller owns the returned descriptor and must close it; KeptFile and KeptFiles wrap it in a
// Descriptor at once.
int PosixFileReader::openForRereading(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return fd < 0 ? -errno : fd;
}

long PosixFileReader::readFromStart(int fd, char* buffer, std::size_t capacity) const {
  const ssize_t count = ::pread(fd, buffer, capacity, 0);
  return count < 0 ? -errno : static_cast<long>(count);
}

std::optional<std::string> PosixFileReader::readWholeFromStart(int fd) const {
  // Offset 0 selects pread, which leaves the position alone, so the same descriptor can be read
  // whole again.
  return readToEnd(fd, 0);
}

std::optional<FileStamp> PosixFileReader::stampOf(int fd) const {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return stampFrom(status);
}

// Follows links, so KeptFile can compare the file a path names now with the one it holds open.
std::optional<FileStamp> PosixFileReader::stampOf(const std::string& path) const {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return stampFrom(status);
}

bool PosixFileReader::onKernelFileSystem(int fd) const {
  struct statfs system;
  // A failure counts as an ordinary file system, so KeptFiles watches the folder instead of
  // assuming its files are never replaced.
  if (::fstatfs(fd, &system) != 0) return false;
  return system.f_type == SYSFS_MAGIC || system.f_type == PROC_SUPER_MAGIC;
}

std::optional<std::string> readAttributeText(const FileReader& files, const std::string& path) {
  std::array<char, kAttributeTextCapacity> buffer;
  const long length = files.readAttribute(path, buffer.data(), buffer.size());
  if (length < 0) return std::nullopt;
  // Copies the trimmed view, which points into the local buffer. An attribute of no bytes gives an
  // empty string, not nullopt.
  return std::string(trimmed(std::string_view(buffer.data(), static_cast<std::size_t>(length))));
}

}  // namespace rigwatch::provider_kit
