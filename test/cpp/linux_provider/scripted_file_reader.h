// The real file system, except for the paths a test scripts: a failure with
// a given errno, contents that change between refreshes, or a read that
// waits as a driver's read waits on its hardware. Reads of a kept
// descriptor are scripted by the path it was opened with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "file_reader.h"
#include "on_kit.h"

namespace rigwatch::linux_provider {

class ScriptedFileReader final : public FileReader {
 public:
  void fail(const std::string& path, int error) {
    std::lock_guard<std::mutex> lock(mutex);
    failures[path] = error;
  }
  // Fails the next read of path only.
  void failOnce(const std::string& path, int error) {
    std::lock_guard<std::mutex> lock(mutex);
    failures[path] = error;
    failuresLeft[path] = 1;
  }
  // openForRereading(path) fails with error, as a folder that may be
  // searched but not read does.
  void failOpen(const std::string& path, int error) {
    std::lock_guard<std::mutex> lock(mutex);
    openFailures[path] = error;
  }
  // stampOf(path) finds nothing there, as when the file has gone.
  void hide(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    hidden[path] = true;
  }
  void heal(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.erase(path);
    failuresLeft.erase(path);
  }
  void setContents(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    contents[path] = text;
  }
  // Reads of path wait until it is released; those waiting count as reads.
  void block(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    blocked[path] = true;
  }
  void release(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      blocked.erase(path);
    }
    released.notify_all();
  }
  // Reads of path take this long before they answer.
  void delay(const std::string& path, std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(mutex);
    delays[path] = wait;
  }
  // Reads of path waiting now.
  int waitingOn(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = waiting.find(path);
    return found == waiting.end() ? 0 : found->second;
  }

  int readsOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = reads.find(path);
    return found == reads.end() ? 0 : found->second;
  }
  int opensOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = opens.find(path);
    return found == opens.end() ? 0 : found->second;
  }
  // Opens and reads of the folder and of every path below it.
  int touchesUnder(const std::string& folder) const {
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (const auto* calls : {&reads, &opens}) {
      for (const auto& [path, times] : *calls) {
        if (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0) {
          count += times;
        }
      }
    }
    return count;
  }

  long readAttribute(const std::string& path, char* buffer, std::size_t capacity) const override {
    return scriptedRead(path, buffer, capacity,
                        [&] { return real.readAttribute(path, buffer, capacity); });
  }

  long checkReadable(const std::string& path) const override { return real.checkReadable(path); }

  std::optional<std::string> readFile(const std::string& path) const override {
    return scriptedWhole(path, [&] { return real.readFile(path); });
  }

  WholeFile readRegularFile(const std::string& path, std::size_t maxBytes) const override {
    return real.readRegularFile(path, maxBytes);
  }

  int openForRereading(const std::string& path) const override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++opens[path];
      if (const auto failure = openFailures.find(path); failure != openFailures.end()) {
        return -failure->second;
      }
    }
    const int fd = real.openForRereading(path);
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0) openedPaths[fd] = path;
    return fd;
  }
  long readFromStart(int fd, char* buffer, std::size_t capacity) const override {
    return scriptedRead(pathOf(fd), buffer, capacity,
                        [&] { return real.readFromStart(fd, buffer, capacity); });
  }
  std::optional<std::string> readWholeFromStart(int fd) const override {
    return scriptedWhole(pathOf(fd), [&] { return real.readWholeFromStart(fd); });
  }
  std::optional<FileStamp> stampOf(int fd) const override { return real.stampOf(fd); }
  std::optional<FileStamp> stampOf(const std::string& path) const override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (hidden.count(path) != 0) return std::nullopt;
    }
    return real.stampOf(path);
  }
  bool onKernelFileSystem(int fd) const override { return real.onKernelFileSystem(fd); }

  std::vector<std::string> listDirectory(const std::string& path) const override {
    return real.listDirectory(path);
  }
  std::optional<std::string> resolvePath(const std::string& path) const override {
    return real.resolvePath(path);
  }
  bool isDirectory(const std::string& path) const override { return real.isDirectory(path); }
  std::optional<std::string> readLink(const std::string& path) const override {
    return real.readLink(path);
  }

 private:
  std::string pathOf(int fd) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = openedPaths.find(fd);
    return found == openedPaths.end() ? std::string() : found->second;
  }

  template <typename Real>
  long scriptedRead(const std::string& path, char* buffer, std::size_t capacity,
                    Real realRead) const {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++reads[path];
      if (blocked.count(path) != 0) {
        ++waiting[path];
        released.wait(lock, [&] { return blocked.count(path) == 0; });
        --waiting[path];
      }
      if (const auto wait = delays.find(path); wait != delays.end()) {
        const std::chrono::milliseconds pause = wait->second;
        lock.unlock();
        std::this_thread::sleep_for(pause);
        lock.lock();
      }
      if (const auto failure = failures.find(path); failure != failures.end()) {
        const int error = failure->second;
        if (const auto left = failuresLeft.find(path);
            left != failuresLeft.end() && --left->second == 0) {
          failuresLeft.erase(left);
          failures.erase(failure);
        }
        return -error;
      }
      const auto scripted = contents.find(path);
      if (scripted != contents.end()) text = scripted->second;
      if (scripted == contents.end()) {
        // Outside the lock: a real read may wait too (a FIFO in the tree).
        lock.unlock();
        return realRead();
      }
    }
    const std::size_t length = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), length);
    return static_cast<long>(length);
  }

  template <typename Real>
  std::optional<std::string> scriptedWhole(const std::string& path, Real realRead) const {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++reads[path];
      if (failures.count(path) != 0) return std::nullopt;
      if (const auto scripted = contents.find(path); scripted != contents.end()) {
        return scripted->second;
      }
    }
    return realRead();
  }

  PosixFileReader real;
  mutable std::mutex mutex;
  mutable std::condition_variable released;
  std::map<std::string, bool> blocked;
  std::map<std::string, std::chrono::milliseconds> delays;
  mutable std::map<std::string, int> waiting;
  mutable std::map<std::string, int> failures;
  mutable std::map<std::string, int> failuresLeft;
  std::map<std::string, int> openFailures;
  std::map<std::string, bool> hidden;
  std::map<std::string, std::string> contents;
  mutable std::map<std::string, int> reads;
  mutable std::map<std::string, int> opens;
  mutable std::map<int, std::string> openedPaths;
};

inline std::string fixture(const std::string& machine) {
  return std::string(RIGWATCH_LINUX_FIXTURES) + "/" + machine;
}

}  // namespace rigwatch::linux_provider
