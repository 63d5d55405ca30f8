// How the provider touches the file system: every path it reads, lists or
// resolves goes through this interface, so tests can point it at a fixture
// tree and inject the failures files cannot show (EIO, EAGAIN, ENODATA).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace rigwatch::provider_kit {

// An open file descriptor, closed with its owner. Whatever reader opened it,
// it is a real descriptor of the process.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd; }
  explicit operator bool() const { return fd >= 0; }
  void reset();

 private:
  int fd = -1;
};

// What tells one file from another under the same name, and when a folder's
// entries last changed.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  timespec modified{};
  timespec changed{};

  bool sameFile(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileStamp& other) const;
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// A file read whole, or why it was not: refusal is then one phrase about the
// file ("is a FIFO, not a regular file; it is not read").
struct WholeFile {
  std::optional<std::string> text;
  std::string refusal;
};

class FileReader {
 public:
  virtual ~FileReader() = default;

  // One bounded read of a sysfs attribute from its start: the byte count, or
  // the negated errno when the file cannot be opened or read. Never retried:
  // some hwmon drivers answer EAGAIN for as long as one asks.
  virtual long readAttribute(const std::string& path, char* buffer, std::size_t capacity) const = 0;

  // Whether a file could be read, found without reading it (a value file's
  // read is what may wait on its hardware): 0, or the negated errno that
  // opening gives, EISDIR for a folder. It waits for nothing, not even for
  // the writer of a FIFO.
  virtual long checkReadable(const std::string& path) const = 0;

  // A whole procfs file (several reads, up to a bound); nullopt on any error.
  virtual std::optional<std::string> readFile(const std::string& path) const = 0;

  // A file that people write (a configuration file), up to maxBytes. Only
  // a regular file is read: the type is checked on the opened descriptor,
  // and the open waits for nothing, so a FIFO, socket or device in its place,
  // even one put there after a check, never blocks the caller.
  virtual WholeFile readRegularFile(const std::string& path, std::size_t maxBytes) const = 0;

  // The entry names of a directory, sorted, without "." and ".."; empty when
  // it cannot be listed.
  virtual std::vector<std::string> listDirectory(const std::string& path) const = 0;

  // The canonical path (symbolic links resolved); nullopt when it does not
  // resolve to an existing file.
  virtual std::optional<std::string> resolvePath(const std::string& path) const = 0;

  // The text of a symbolic link; nullopt when the path is not one.
  virtual std::optional<std::string> readLink(const std::string& path) const = 0;

  // Whether the path names a directory, through links.
  virtual bool isDirectory(const std::string& path) const = 0;

  // Files read on every refresh are opened once (O_RDONLY | O_CLOEXEC |
  // O_NONBLOCK, so that the open waits for nothing; sysfs and procfs reads
  // take no notice of the flag) and read again from offset 0, where sysfs
  // and procfs make their text anew: the descriptor, or the negated errno.
  virtual int openForRereading(const std::string& path) const = 0;
  // One bounded read from offset 0 of such a descriptor: the byte count, or
  // the negated errno. Never retried, as readAttribute.
  virtual long readFromStart(int fd, char* buffer, std::size_t capacity) const = 0;
  // The whole file from offset 0 (procfs), up to the bound of readFile;
  // nullopt on any error.
  virtual std::optional<std::string> readWholeFromStart(int fd) const = 0;

  // The stamp of an open file, or of what a path names now.
  virtual std::optional<FileStamp> stampOf(int fd) const = 0;
  virtual std::optional<FileStamp> stampOf(const std::string& path) const = 0;
  // Whether an open file lives on sysfs or procfs, which never put a new
  // file in the place of an old one.
  virtual bool onKernelFileSystem(int fd) const = 0;
};

// The real file system.
class PosixFileReader final : public FileReader {
 public:
  long readAttribute(const std::string& path, char* buffer, std::size_t capacity) const override;
  long checkReadable(const std::string& path) const override;
  std::optional<std::string> readFile(const std::string& path) const override;
  WholeFile readRegularFile(const std::string& path, std::size_t maxBytes) const override;
  std::vector<std::string> listDirectory(const std::string& path) const override;
  std::optional<std::string> resolvePath(const std::string& path) const override;
  std::optional<std::string> readLink(const std::string& path) const override;
  bool isDirectory(const std::string& path) const override;
  int openForRereading(const std::string& path) const override;
  long readFromStart(int fd, char* buffer, std::size_t capacity) const override;
  std::optional<std::string> readWholeFromStart(int fd) const override;
  std::optional<FileStamp> stampOf(int fd) const override;
  std::optional<FileStamp> stampOf(const std::string& path) const override;
  bool onKernelFileSystem(int fd) const override;
};

// A small attribute's text with surrounding white space removed; nullopt
// when it cannot be read.
std::optional<std::string> readAttributeText(const FileReader& files, const std::string& path);

}  // namespace rigwatch::provider_kit
