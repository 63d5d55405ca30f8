#include "kept_file.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace rigwatch::provider_kit {

namespace {

// Of the process's descriptor limit, what the items may keep: kept_file.h
// says why.
constexpr rlim_t kKeptShareDivisor = 2;
// Where the limit cannot be read: the usual soft limit.
constexpr rlim_t kUsualDescriptorLimit = 1024;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DescriptorBudget DescriptorBudget::forProcess() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return DescriptorBudget(kUsualDescriptorLimit / kKeptShareDivisor);
  }
  if (limit.rlim_cur != RLIM_INFINITY &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // The hard limit can be above what the kernel allows a process
    // (fs.nr_open); the soft one then stays as it is.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return DescriptorBudget(SIZE_MAX);
  return DescriptorBudget(static_cast<std::size_t>(limit.rlim_cur / kKeptShareDivisor));
}

bool DescriptorBudget::take() {
  if (left == 0) return false;
  --left;
  return true;
}

bool KeptFile::keepWithin(DescriptorBudget& budget) {
  if (keep) return true;
  if (filePath.empty() || !budget.take()) return false;
  keep = true;
  mayReopen = true;
  return true;
}

void KeptFile::close() {
  fd.reset();
  keep = false;
}

void KeptFile::reopenAtNextRead() {
  if (!keep) return;
  fd.reset();
  mayReopen = true;
}

long KeptFile::reopenOnce(const FileReader& files) {
  if (!mayReopen) return openError != 0 ? openError : -ENOENT;
  mayReopen = false;
  fd.reset();
  const int opened = files.openForRereading(filePath);
  if (opened < 0) {
    openError = opened;
    return opened;
  }
  openError = 0;
  fd = Descriptor(opened);
  return 0;
}

bool KeptFile::hasGone(const FileReader& files, long result) const {
  switch (-result) {
    case EIO:
    case ENODATA:
    case EAGAIN:
      return false;
    case ENODEV: {
      // Also what a driver says when the device does not answer now.
      const std::optional<FileStamp> now = files.stampOf(filePath);
      const std::optional<FileStamp> open = files.stampOf(fd.get());
      return !now || !open || !now->sameFile(*open);
    }
    default:
      return true;
  }
}

long KeptFile::read(const FileReader& files, char* buffer, std::size_t capacity) {
  if (!keep) return files.readAttribute(filePath, buffer, capacity);
  if (!fd) {
    const long opened = reopenOnce(files);
    if (opened < 0) return opened;
  }
  const long count = files.readFromStart(fd.get(), buffer, capacity);
  if (count >= 0 || !mayReopen || !hasGone(files, count)) return count;
  const long opened = reopenOnce(files);
  if (opened < 0) return opened;
  return files.readFromStart(fd.get(), buffer, capacity);
}

std::optional<std::string> KeptFile::readWhole(const FileReader& files) {
  if (!keep) return files.readFile(filePath);
  if (!fd && reopenOnce(files) < 0) return std::nullopt;
  if (auto text = files.readWholeFromStart(fd.get())) return text;
  if (reopenOnce(files) < 0) return std::nullopt;
  return files.readWholeFromStart(fd.get());
}

KeptFiles::KeptFiles(const std::vector<std::string>& paths) {
  keptFiles.reserve(paths.size());
  for (const std::string& path : paths) keptFiles.emplace_back(path);
}

void KeptFiles::open(const FileReader& files, DescriptorBudget& budget) {
  for (std::size_t index = 0; index < keptFiles.size(); ++index) {
    KeptFile& file = keptFiles[index];
    if (!file.keepWithin(budget)) continue;
    const std::string folderPath = folderOf(file.path());
    if (std::find(kernelFolders.begin(), kernelFolders.end(), folderPath) != kernelFolders.end()) {
      continue;
    }
    auto folder = std::find_if(folders.begin(), folders.end(), [&](const Folder& candidate) {
      return candidate.path == folderPath;
    });
    if (folder == folders.end()) {
      // Its folder tells whether the file may be replaced under its name:
      // the file itself is not opened before a refresh reads it. A file whose
      // folder cannot be watched is not kept, as it would read its old self
      // for ever once replaced; it holds no descriptor then, nor does the
      // folder: their shares go back for the files after it.
      int opened = -EMFILE;
      if (budget.take()) {
        opened = files.openForRereading(folderPath);
        if (opened < 0) budget.giveBack();
      }
      if (opened < 0) {
        file.close();
        budget.giveBack();
        continue;
      }
      Descriptor watchedFolder(opened);
      if (files.onKernelFileSystem(opened)) {
        budget.giveBack();
        kernelFolders.push_back(folderPath);
        continue;
      }
      Folder watched;
      watched.path = folderPath;
      watched.stamp = files.stampOf(opened);
      watched.fd = std::move(watchedFolder);
      folders.push_back(std::move(watched));
      folder = folders.end() - 1;
    }
    folder->files.push_back(index);
  }
}

void KeptFiles::close() {
  for (KeptFile& file : keptFiles) file.close();
  folders.clear();
  kernelFolders.clear();
}

void KeptFiles::beginRefresh(const FileReader& files) {
  for (KeptFile& file : keptFiles) file.beginRefresh();
  for (Folder& folder : folders) {
    const std::optional<FileStamp> now =
        folder.fd ? files.stampOf(folder.fd.get()) : std::optional<FileStamp>();
    if (now && folder.stamp && *now == *folder.stamp && now->links != 0) continue;
    // The folder itself may be a new one under the old name (a chip gone
    // and back), so it is opened again too.
    folder.fd.reset();
    folder.stamp.reset();
    const int opened = files.openForRereading(folder.path);
    if (opened >= 0) {
      folder.fd = Descriptor(opened);
      folder.stamp = files.stampOf(opened);
    }
    for (std::size_t index : folder.files) keptFiles[index].reopenAtNextRead();
  }
}

}  // namespace rigwatch::provider_kit
