// Which configuration files are read, in which order, from a fixture /etc.
#include "sensors_config_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace
}  // namespace rigwatch::linux_provider
