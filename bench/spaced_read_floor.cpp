// The floor of a caller that reads every file of a refresh now and then:
// each file a refresh of every item reads, opened once and kept, read with
// pread once per pass, passes some time apart, as a 1 Hz exporter would.
// Prints the process CPU time (user and system) per pass, in microseconds,
// as JSON. The tree is the one RIGWATCH_SYSFS_ROOT and RIGWATCH_PROCFS_ROOT
// name, the variables the provider reads.
//
//   spaced_read_floor PASSES MILLISECONDS_APART
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery.h"
#include "file_reader.h"

namespace {

using rigwatch::linux_provider::discoverItems;
using rigwatch::linux_provider::PosixFileReader;
using rigwatch::linux_provider::Roots;

// Room for a whole procfs file of most machines.
constexpr std::size_t kWholeFileBytes = 65536;

double cpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto micro = [](const timeval& time) { return time.tv_sec * 1e6 + time.tv_usec; };
  return micro(usage.ru_utime) + micro(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const char* sysfs = std::getenv("RIGWATCH_SYSFS_ROOT");
  const char* procfs = std::getenv("RIGWATCH_PROCFS_ROOT");
  if (argc != 3 || sysfs == nullptr || procfs == nullptr) {
    std::fprintf(stderr, "usage: RIGWATCH_SYSFS_ROOT=... RIGWATCH_PROCFS_ROOT=... %s PASSES MS\n", argv[0]);
    return 2;
  }
  const int passes = std::atoi(argv[1]);
  const auto apart = std::chrono::milliseconds(std::atoi(argv[2]));
  const PosixFileReader files;
  std::vector<std::string> paths;
  for (const auto& item : discoverItems(files, Roots{sysfs, procfs})) {
    for (const auto& sensor : item->info().sensors) {
      const std::string& source = sensor.source;
      const std::string path = source.front() == '/' ? source : item->info().source + "/" + source;
      struct stat status;
      if (std::find(paths.begin(), paths.end(), path) == paths.end() && ::stat(path.c_str(), &status) == 0 &&
          S_ISREG(status.st_mode)) {
        paths.push_back(path);
      }
    }
  }
  std::vector<int> kept;
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) kept.push_back(fd);
  }
  std::vector<char> buffer(kWholeFileBytes);
  double cpu = 0;
  for (int pass = 0; pass < passes; ++pass) {
    std::this_thread::sleep_for(apart);
    const double before = cpuMicroseconds();
    for (const int fd : kept) {
      if (pread(fd, buffer.data(), buffer.size(), 0) < 0) return 1;
    }
    cpu += cpuMicroseconds() - before;
  }
  std::printf("{\"cpuMicroseconds\":%.3f,\"files\":%zu}\n", cpu / passes, kept.size());
  return 0;
}
