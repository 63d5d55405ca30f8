// Which configuration files are read, in which order, from a fixture /etc.
#include "sensors_config_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rigwatch::linux_provider {
namespace {

namespace fs = std::filesystem;

// Each file labels temp1 after itself, so the label that wins names the
// file read last.
std::string winner(const SensorsConfig& config) {
  const auto settings = config.settingsFor("chip-isa-0000", [](int) { return std::nullopt; });
  const auto label = settings.labels.find("temp1");
  return label == settings.labels.end() ? "" : label->second;
}

TEST(SensorsConfigFiles, ReadsTheMainFileThenSensorsDInNameOrderOrTheOneFileNamed) {
  std::string folderTemplate = (fs::temp_directory_path() / "rigwatch-etc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
  const fs::path etc = folderTemplate;
  const auto labelling = [&](const fs::path& path) {
    std::ofstream(path) << "chip \"chip-*\"\n  label temp1 \"" << path.filename().string()
                        << "\"\n";
  };
  const PosixFileReader files;

  EXPECT_TRUE(loadSensorsConfig(files, "", etc.string()).empty());
  labelling(etc / "sensors.conf");
  EXPECT_EQ(winner(loadSensorsConfig(files, "", etc.string())), "sensors.conf");
  labelling(etc / "sensors3.conf");
  EXPECT_EQ(winner(loadSensorsConfig(files, "", etc.string())), "sensors3.conf");

  fs::create_directories(etc / "sensors.d" / "z-folder");
  labelling(etc / "sensors.d" / "b-board");
  labelling(etc / "sensors.d" / "a-first");
  labelling(etc / "sensors.d" / ".zz-hidden");
  const SensorsConfig both = loadSensorsConfig(files, "", etc.string());
  EXPECT_EQ(winner(both), "b-board");
  EXPECT_TRUE(both.problems().empty());

  EXPECT_EQ(
      winner(loadSensorsConfig(files, (etc / "sensors.d" / "a-first").string(), etc.string())),
      "a-first");
  EXPECT_TRUE(loadSensorsConfig(files, "none", etc.string()).empty());

  const SensorsConfig missing =
      loadSensorsConfig(files, (etc / "absent.conf").string(), etc.string());
  ASSERT_EQ(missing.problems().size(), 1u);
  EXPECT_EQ(missing.problems()[0].file, (etc / "absent.conf").string());
  EXPECT_NE(missing.problems()[0].message.find("cannot be read"), std::string::npos);
  fs::remove_all(etc);
}

fs::path temporaryEtc() {
  std::string folderTemplate = (fs::temp_directory_path() / "rigwatch-etc-XXXXXX").string();
  if (::mkdtemp(folderTemplate.data()) == nullptr) return {};
  return folderTemplate;
}

// A listening socket's file at path; the descriptor stays open until the
// test ends.
int bindSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return -1;
  }
  return fd;
}

// Each file labels its own channel after itself too, so that the labels
// tell every file read.
std::set<std::string> filesRead(const SensorsConfig& config) {
  std::set<std::string> read;
  const auto settings = config.settingsFor("chip-isa-0000", [](int) { return std::nullopt; });
  for (const auto& [channel, label] : settings.labels) {
    if (channel != "temp1") read.insert(label);
  }
  return read;
}

// What RIGWATCH_SENSORS_CONFIG may name: a file, a folder read as sensors.d
// is, or a list of them read in its order; a path of the list that cannot
// be read is a problem and the others still count.
TEST(SensorsConfigFiles, ReadsTheFilesAndFoldersNamedInTheOrderOfTheList) {
  const fs::path base = temporaryEtc();
  ASSERT_FALSE(base.empty());
  int channel = 2;
  const auto labelling = [&](const fs::path& path) {
    const std::string name = path.filename().string();
    std::ofstream(path) << "chip \"chip-*\"\n  label temp1 \"" << name << "\"\n  label temp"
                        << channel++ << " \"" << name << "\"\n";
  };
  fs::create_directories(base / "board.d" / "z-folder");
  fs::create_directories(base / "extra.d");
  labelling(base / "one.conf");
  labelling(base / "board.d" / "b-board");
  labelling(base / "board.d" / "a-first");
  labelling(base / "board.d" / ".hidden");
  labelling(base / "board.d" / "z-folder" / "nested");
  labelling(base / "extra.d" / "c-extra");
  fs::create_symlink(base / "board.d", base / "linked.d");
  const auto at = [&](const std::string& name) { return (base / name).string(); };

  const struct {
    std::string setting;
    std::set<std::string> read;
    std::string last;
    std::vector<std::string> problemFiles;
  } cases[] = {
      {at("one.conf"), {"one.conf"}, "one.conf", {}},
      {at("board.d"), {"a-first", "b-board"}, "b-board", {}},
      {at("linked.d"), {"a-first", "b-board"}, "b-board", {}},
      {at("board.d") + ":" + at("one.conf"), {"a-first", "b-board", "one.conf"}, "one.conf", {}},
      {at("one.conf") + ":" + at("board.d"), {"a-first", "b-board", "one.conf"}, "b-board", {}},
      {at("one.conf") + "::" + at("extra.d") + ":", {"one.conf", "c-extra"}, "c-extra", {}},
      {at("extra.d") + ":" + at("absent.conf") + ":" + at("one.conf"),
       {"c-extra", "one.conf"},
       "one.conf",
       {at("absent.conf")}},
  };
  const PosixFileReader files;
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.setting);
    const SensorsConfig config = loadSensorsConfig(files, expected.setting, at("etc"));
    EXPECT_EQ(filesRead(config), expected.read);
    EXPECT_EQ(winner(config), expected.last);
    std::vector<std::string> problemFiles;
    for (const ConfigProblem& problem : config.problems()) problemFiles.push_back(problem.file);
    EXPECT_EQ(problemFiles, expected.problemFiles);
  }
  fs::remove_all(base);
}

struct Refusal {
  fs::path path;
  std::string what;
};

// The problems name exactly the refused paths, each as what it is.
void expectRefused(const SensorsConfig& config, const std::vector<Refusal>& refused) {
  ASSERT_EQ(config.problems().size(), refused.size());
  for (const auto& expected : refused) {
    SCOPED_TRACE(expected.path.string());
    const auto found =
        std::find_if(config.problems().begin(), config.problems().end(),
                     [&](const ConfigProblem& p) { return p.file == expected.path; });
    ASSERT_NE(found, config.problems().end());
    EXPECT_EQ(found->message, expected.what);
  }
}

// A FIFO with no writer would hold an open for reading for good, and
// /dev/null would read as an empty file: neither is read, in sensors.d, in
// a folder named, in a list or named alone, and the files after one still
// count. A main file that is a folder is refused; a folder named is read.
TEST(SensorsConfigFiles, RefusesWhatIsNotARegularFileNamingWhatItIs) {
  const fs::path etc = temporaryEtc();
  ASSERT_FALSE(etc.empty());
  const fs::path folder = etc / "sensors.d";
  fs::create_directories(folder);
  std::ofstream(folder / "z-last") << "chip \"chip-*\"\n  label temp1 \"z-last\"\n";
  ASSERT_EQ(::mkfifo((folder / "a-fifo").c_str(), 0600), 0);
  const int socket = bindSocket(folder / "b-socket");
  ASSERT_GE(socket, 0);
  fs::create_symlink("/dev/null", folder / "c-device");
  fs::create_directories(etc / "sensors3.conf");

  const std::vector<Refusal> inFolder = {
      {folder / "a-fifo", "is a FIFO, not a regular file; it is not read"},
      {folder / "b-socket", "is a socket, not a regular file; it is not read"},
      {folder / "c-device", "is a character device, not a regular file; it is not read"},
  };
  std::vector<Refusal> all = inFolder;
  all.push_back({etc / "sensors3.conf", "is a folder, not a regular file; it is not read"});
  const PosixFileReader files;

  const SensorsConfig byDefault = loadSensorsConfig(files, "", etc.string());
  EXPECT_EQ(winner(byDefault), "z-last");
  expectRefused(byDefault, all);

  const SensorsConfig folderNamed = loadSensorsConfig(files, folder.string(), etc.string());
  EXPECT_EQ(winner(folderNamed), "z-last");
  expectRefused(folderNamed, inFolder);

  std::string list;
  for (const auto& refused : inFolder) list += refused.path.string() + ":";
  list += (folder / "z-last").string();
  const SensorsConfig listed = loadSensorsConfig(files, list, etc.string());
  EXPECT_EQ(winner(listed), "z-last");
  expectRefused(listed, inFolder);

  for (const auto& refused : inFolder) {
    SCOPED_TRACE(refused.path.string());
    const SensorsConfig named = loadSensorsConfig(files, refused.path.string(), etc.string());
    EXPECT_TRUE(named.empty());
    expectRefused(named, {refused});
  }
  ::close(socket);
  fs::remove_all(etc);
}

TEST(SensorsConfigFiles, AFileOverTheCapIsNotReadAndSaysSo) {
  const fs::path etc = temporaryEtc();
  ASSERT_FALSE(etc.empty());
  const std::string section = "chip \"chip-*\"\n  label temp1 \"capped\"\n";
  const auto padded = [&](const fs::path& path, std::size_t size) {
    std::ofstream(path) << section << std::string(size - section.size() - 1, '#') << '\n';
  };
  padded(etc / "at-cap.conf", kMaxSensorsConfigBytes);
  padded(etc / "over-cap.conf", kMaxSensorsConfigBytes + 1);
  const PosixFileReader files;

  const SensorsConfig atCap = loadSensorsConfig(files, (etc / "at-cap.conf").string());
  EXPECT_EQ(winner(atCap), "capped");
  EXPECT_TRUE(atCap.problems().empty());

  const SensorsConfig overCap = loadSensorsConfig(files, (etc / "over-cap.conf").string());
  EXPECT_TRUE(overCap.empty());
  ASSERT_EQ(overCap.problems().size(), 1u);
  EXPECT_EQ(overCap.problems()[0].message,
            "is over the cap of 1 MiB for a configuration file; it is not read");
  fs::remove_all(etc);
}

}  // namespace
}  // namespace rigwatch::linux_provider
