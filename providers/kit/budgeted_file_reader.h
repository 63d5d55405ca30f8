// The file system as discovery sees it: every attribute it reads (names,
// labels, models, power states) is read through the slow files, so a file
// that does not answer costs initialize the read budget once and is left
// out, instead of holding it for as long as the file holds its reader.
#pragma once

#include "file_reader.h"
#include "slow_files.h"

namespace rigwatch::provider_kit {

class BudgetedFileReader final : public FileReader {
 public:
  BudgetedFileReader(const FileReader& files, SlowFiles& slow) : files(files), slow(slow) {}

  // -ETIMEDOUT for a file that did not answer within the budget.
  long readAttribute(const std::string& path, char* buffer, std::size_t capacity) const override;

  long checkReadable(const std::string& path) const override { return files.checkReadable(path); }
  std::optional<std::string> readFile(const std::string& path) const override {
    return files.readFile(path);
  }
  WholeFile readRegularFile(const std::string& path, std::size_t maxBytes) const override {
    return files.readRegularFile(path, maxBytes);
  }
  std::vector<std::string> listDirectory(const std::string& path) const override {
    return files.listDirectory(path);
  }
  std::optional<std::string> resolvePath(const std::string& path) const override {
    return files.resolvePath(path);
  }
  std::optional<std::string> readLink(const std::string& path) const override {
    return files.readLink(path);
  }
  bool isDirectory(const std::string& path) const override { return files.isDirectory(path); }
  int openForRereading(const std::string& path) const override {
    return files.openForRereading(path);
  }
  long readFromStart(int fd, char* buffer, std::size_t capacity) const override {
    return files.readFromStart(fd, buffer, capacity);
  }
  std::optional<std::string> readWholeFromStart(int fd) const override {
    return files.readWholeFromStart(fd);
  }
  std::optional<FileStamp> stampOf(int fd) const override { return files.stampOf(fd); }
  std::optional<FileStamp> stampOf(const std::string& path) const override {
    return files.stampOf(path);
  }
  bool onKernelFileSystem(int fd) const override { return files.onKernelFileSystem(fd); }

 private:
  const FileReader& files;
  SlowFiles& slow;
};

}  // namespace rigwatch::provider_kit
