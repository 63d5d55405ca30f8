// Files an item reads on every refresh, kept open from discovery to
// shutdown: a refresh then costs one pread per file instead of the path walk,
// open and close of each.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "file_reader.h"

namespace rigwatch::provider_kit {

// How many descriptors the items of one initialize may keep open: half of
// the process's RLIMIT_NOFILE, after raising its soft limit to the hard one.
// Descriptors are the cheap reading (one pread per file and refresh), and a
// fixed cap made a machine of 10,000 sensors open, read and close most of
// its files on every refresh whatever its limit. Half, because the items'
// files are one set at a time (a new set opens its files at their first
// reads, after the old set was closed; only a refresh under way or stuck
// keeps old ones open longer), and the host keeps the other half: as many as
// serve's connections take at the usual soft limit of 1,024.
class DescriptorBudget {
 public:
  explicit DescriptorBudget(std::size_t limit) : left(limit) {}
  // Raises the soft limit to the hard one where it is lower, as Go programs
  // do at start, then takes half of it. (A soft limit of 1,024 is kept
  // by default for programs that pass descriptors to select(), which takes
  // none above 1,023.)
  static DescriptorBudget forProcess();

  bool take();
  // Returns a share taken for a descriptor that was not kept after all.
  void giveBack() { ++left; }
  std::size_t remaining() const { return left; }

 private:
  std::size_t left;
};

// One file read on every refresh. With a share of the budget it is opened by
// its first read and read again from offset 0 from then on; without one
// (past the budget, or never kept) it is opened, read and closed each time.
// Nothing is opened before a refresh reads it, so a sleeping device's files
// stay closed until it is awake. An empty path stands for a file its source
// does not read, and is never opened.
class KeptFile {
 public:
  explicit KeptFile(std::string path) : filePath(std::move(path)) {}

  const std::string& path() const { return filePath; }
  bool kept() const { return keep; }
  const Descriptor& descriptor() const { return fd; }

  // Takes its share of the budget; false when there is none left.
  bool keepWithin(DescriptorBudget& budget);
  // Closes the descriptor; later reads open, read and close.
  void close();

  // Starts a refresh: from here the file may be opened again, once.
  void beginRefresh() { mayReopen = true; }
  // Its folder changed: the next read opens the path again, as this
  // refresh's reopen.
  void reopenAtNextRead();

  // One bounded read, as FileReader::readAttribute. EIO, ENODATA and EAGAIN
  // leave the descriptor for the next refresh; a file that has gone (ESTALE,
  // or ENODEV with the path no longer naming it, as when its chip goes) is
  // opened again once in the refresh, and a file that could not be opened is
  // tried again in each refresh.
  long read(const FileReader& files, char* buffer, std::size_t capacity);
  // The whole file, as FileReader::readFile; any failure reopens it once.
  std::optional<std::string> readWhole(const FileReader& files);

 private:
  // Opens the path again when this refresh has not yet done so: 0, or the
  // negated errno.
  long reopenOnce(const FileReader& files);
  bool hasGone(const FileReader& files, long result) const;

  std::string filePath;
  bool keep = false;
  bool mayReopen = false;
  long openError = 0;
  Descriptor fd;
};

// The kept files of one item, and the folders they sit in. On sysfs and
// procfs a file is never replaced under its name; elsewhere (a fixture tree,
// a copy of one) it can be, and a kept descriptor would go on reading the
// file that was there. Only the folder's change time shows that, so such
// folders are kept open too and looked at with one fstat per refresh. The
// time has the file system's granularity (a clock tick on most): a second
// change within the tick of one already seen goes unnoticed until the folder
// changes again.
class KeptFiles {
 public:
  explicit KeptFiles(const std::vector<std::string>& paths);
  KeptFiles(KeptFiles&&) = default;
  KeptFiles& operator=(KeptFiles&&) = default;

  std::size_t size() const { return keptFiles.size(); }
  KeptFile& operator[](std::size_t index) { return keptFiles[index]; }

  // Keeps the files within the budget and opens the folders to watch, but
  // none of the files: each opens at its first read.
  void open(const FileReader& files, DescriptorBudget& budget);
  void close();
  // Before each refresh's reads: the files of a folder that changed open
  // again at their next read.
  void beginRefresh(const FileReader& files);

 private:
  struct Folder {
    std::string path;
    Descriptor fd;
    std::optional<FileStamp> stamp;
    std::vector<std::size_t> files;
  };

  std::vector<KeptFile> keptFiles;
  std::vector<Folder> folders;
  // Folders on sysfs or procfs, whose files need no watching.
  std::vector<std::string> kernelFolders;
};

}  // namespace rigwatch::provider_kit
