// Files whose reads wait, as a driver's read waits on hardware that does not
// answer: no refresh, details text or initialize waits for one longer than
// the budget, whether it is a value, a formula's input, a limit or a label,
// and whether it stalls at once or after it answered; a file that blocks for
// ever holds one reader thread however often it is refreshed or
// initialized, and a file that answers promptly again is read by the
// refreshes once more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "linux_provider.h"
#include "provider.h"
#include "provider_details.h"
#include "scripted_file_reader.h"

namespace rigwatch::linux_provider {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kBudget{40};
// Short periods, so that freshness and recovery take a test milliseconds.
constexpr SlowFileSettings kSettings{milliseconds(20), 2};

class SlowFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderTemplate = (fs::temp_directory_path() / "rigwatch-slow-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
    root = fs::canonical(folderTemplate);
    chip = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(chip);
    fs::create_directories(root / "proc");
    for (const auto& [file, text] : std::map<std::string, std::string>{
             {"name", "w1_therm"},
             {"temp1_input", "21000"},
             {"temp2_input", "22000"},
             {"temp3_input", "23000"},
             {"fan1_input", "900"},
         }) {
      std::ofstream(chip / file) << text << "\n";
    }
    start();
  }
  void TearDown() override {
    for (const char* file : {"temp1_input", "temp2_input", "temp3_input"}) release(file);
    provider.shutdown();
    waitUntil([&] { return provider.slowFileReaders() == 0; });
    fs::remove_all(root);
  }

  void start(const SensorsConfig& config = {}) {
    ASSERT_EQ(initializeLinux(provider, {(root / "sys").string(), (root / "proc").string()}, config,
                              ReadBudget{kBudget, std::nullopt}),
              0);
    ASSERT_EQ(provider.hardwareCount(), 1);
  }

  void write(const std::string& file, const std::string& text) {
    std::ofstream(chip / file) << text << "\n";
  }

  std::string path(const std::string& file) const { return (chip / file).string(); }
  void block(const std::string& file) { files->block(path(file)); }
  void release(const std::string& file) { files->release(path(file)); }

  // The readings of one refresh, by label.
  std::map<std::string, double> refresh() {
    EXPECT_TRUE(provider.updateHardware(0));
    std::map<std::string, double> found;
    for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
      for (int32_t slot = 0; slot < 8; ++slot) {
        SensorReading record{};
        if (provider.reading(category, 0, slot, &record)) found[record.label] = record.value;
      }
    }
    return found;
  }

  // Polls for what a reader thread does in its own time; fails after 5 s.
  static void waitUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "gave up waiting";
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  nlohmann::json sensorDetails(const std::string& label) {
    const nlohmann::json details = detailsOf(provider);
    for (const auto& sensor : details["hardware"][0]["sensors"]) {
      if (sensor["label"] == label) return sensor;
    }
    ADD_FAILURE() << "no sensor " << label;
    return {};
  }

  fs::path root;
  fs::path chip;
  ScriptedFileReader* files = new ScriptedFileReader;
  Provider provider{kProviderName, std::unique_ptr<FileReader>(files), kSettings};
};

TEST_F(SlowFileTest, ABlockedFileIsLeftToAReaderAndItsAnswerCountsWhileFresh) {
  block("temp2_input");
  const std::map<std::string, double> others{{"temp1", 21.0}, {"temp3", 23.0}, {"fan1", 900.0}};
  EXPECT_EQ(refresh(), others);
  EXPECT_EQ(provider.slowFileReaders(), 1u);
  EXPECT_TRUE(sensorDetails("temp2").contains("readApartSince"));
  EXPECT_FALSE(sensorDetails("temp1").contains("readApartSince"));

  // The refreshes go on without it, and never read it themselves.
  std::ofstream(chip / "temp1_input") << "31000\n";
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(refresh().at("temp1"), 31.0);
    EXPECT_EQ(files->waitingOn(path("temp2_input")), 1);
  }

  // Its answer, once it comes, is the reading while it is fresh...
  std::ofstream(chip / "temp2_input") << "42000\n";
  files->delay(path("temp2_input"), kBudget * 2);
  release("temp2_input");
  waitUntil([&] { return refresh().count("temp2") == 1; });
  EXPECT_EQ(refresh().at("temp2"), 42.0);
  EXPECT_EQ(provider.slowFileReaders(), 1u);

  // ...and not once it has blocked for longer than that.
  block("temp2_input");
  waitUntil([&] { return refresh().count("temp2") == 0; });
  EXPECT_EQ(refresh(),
            (std::map<std::string, double>{{"temp1", 31.0}, {"temp3", 23.0}, {"fan1", 900.0}}));
}

TEST_F(SlowFileTest, AFileThatAnswersPromptlyAgainIsReadByTheRefreshesOnceMore) {
  files->delay(path("temp1_input"), kBudget * 2);
  refresh();
  EXPECT_EQ(provider.slowFileReaders(), 1u);
  files->delay(path("temp1_input"), milliseconds(0));
  waitUntil([&] { return provider.slowFileReaders() == 0; });
  EXPECT_FALSE(sensorDetails("temp1").contains("readApartSince"));

  const int reads = files->readsOf(path("temp1_input"));
  std::ofstream(chip / "temp1_input") << "35000\n";
  EXPECT_EQ(refresh().at("temp1"), 35.0);
  EXPECT_EQ(files->readsOf(path("temp1_input")), reads + 1);
}

TEST_F(SlowFileTest, AFileThatTurnsSlowIsReadApartFromTheRefreshThatMetIt) {
  refresh();
  // The refresh whose own read turns slow is given up after the budget, and
  // the item keeps the readings it had; the file is read apart from then on,
  // so the next refresh waits for it no more.
  files->delay(path("temp3_input"), kBudget * 3);
  EXPECT_EQ(refresh().at("temp3"), 23.0);
  EXPECT_EQ(provider.slowFileReaders(), 1u);
  const std::map<std::string, double> next = refresh();
  EXPECT_EQ(next.count("temp1"), 1u);
  EXPECT_EQ(next.count("fan1"), 1u);
  EXPECT_TRUE(sensorDetails("temp3").contains("readApartSince"));
  // Its reader's answers count while they are fresh.
  waitUntil([&] { return refresh().count("temp3") == 1; });
}

TEST_F(SlowFileTest, AFileThatStallsForGoodAfterItAnsweredHoldsNoRefreshShutdownOrInitialize) {
  refresh();
  refresh();  // temp1 is read through its kept descriptor from here on
  write("temp2_input", "32000");
  block("temp1_input");
  // Two refreshes at once while the read is out: neither waits for it, as
  // the file is never released before the test ends.
  std::thread other([&] { provider.updateHardware(0); });
  refresh();
  other.join();
  EXPECT_GE(files->waitingOn(path("temp1_input")), 1);

  // The item goes on without it, with fresh readings of the others.
  const std::map<std::string, double> after{{"temp2", 32.0}, {"temp3", 23.0}, {"fan1", 900.0}};
  waitUntil([&] { return refresh() == after; });
  write("temp3_input", "33000");
  EXPECT_EQ(refresh().at("temp3"), 33.0);
  EXPECT_TRUE(sensorDetails("temp1").contains("readApartSince"));

  provider.shutdown();
  start();
  EXPECT_EQ(refresh().count("temp3"), 1u);
  EXPECT_GE(files->waitingOn(path("temp1_input")), 1);
}

TEST_F(SlowFileTest, AFormulaInputOfAnIgnoredChannelIsReadWithinTheBudgetToo) {
  SensorsConfig config;
  config.addFile("w1.conf",
                 "chip \"w1_therm-*\"\n"
                 "  ignore temp3\n"
                 "  compute temp1 @ + temp3_input - temp3_input, @\n");
  block("temp3_input");
  start(config);
  // temp1 has no reading while its formula's input gives none.
  EXPECT_EQ(refresh(), (std::map<std::string, double>{{"temp2", 22.0}, {"fan1", 900.0}}));
  release("temp3_input");
  waitUntil([&] { return refresh().count("temp1") == 1; });
  EXPECT_EQ(refresh().at("temp1"), 21.0);
}

TEST_F(SlowFileTest, ALimitThatDoesNotAnswerIsLeftOutOfTheDetailsAndNamed) {
  write("temp2_max", "80000");
  write("temp2_crit", "90000");
  start();
  block("temp2_max");
  const nlohmann::json blocked = sensorDetails("temp2");
  EXPECT_EQ(blocked["limits"], (nlohmann::json{{"crit", 90.0}}));
  EXPECT_EQ(blocked["unansweredLimits"], nlohmann::json::array({"max"}));
  // Details asked again take the blocked read back instead of waiting anew.
  EXPECT_EQ(sensorDetails("temp2")["unansweredLimits"], nlohmann::json::array({"max"}));
  EXPECT_EQ(files->waitingOn(path("temp2_max")), 1);

  release("temp2_max");
  waitUntil([&] { return sensorDetails("temp2")["limits"].contains("max"); });
  EXPECT_EQ(sensorDetails("temp2")["limits"], (nlohmann::json{{"crit", 90.0}, {"max", 80.0}}));
  EXPECT_FALSE(sensorDetails("temp2").contains("unansweredLimits"));
}

TEST_F(SlowFileTest, ALabelThatDoesNotAnswerLeavesInitializeTheChannelsOwnName) {
  write("temp2_label", "Probe");
  block("temp2_label");
  start();
  EXPECT_EQ(refresh().at("temp2"), 22.0);
  release("temp2_label");
}

TEST_F(SlowFileTest, AStuckReadDoesNotPinItsPathOnceThePathNamesAnotherFile) {
  // A FIFO nobody writes: its open waits for a writer for ever.
  fs::remove(chip / "temp3_input");
  ASSERT_EQ(::mkfifo((chip / "temp3_input").c_str(), 0644), 0);
  // Another name for it, to let the stuck reader go at the end.
  fs::create_hard_link(chip / "temp3_input", root / "fifo");
  start();
  EXPECT_EQ(refresh().count("temp3"), 0u);
  EXPECT_EQ(provider.slowFileReaders(), 1u);

  write("temp3.new", "33000");
  fs::rename(chip / "temp3.new", chip / "temp3_input");
  waitUntil([&] { return refresh().count("temp3") == 1; });
  EXPECT_EQ(refresh().at("temp3"), 33.0);

  const int writer = ::open((root / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ::close(writer);
}

TEST_F(SlowFileTest, AFileThatNeverAnswersHoldsOneThreadAcrossRefreshesShutdownAndInitialize) {
  block("temp1_input");
  for (int again = 0; again < 5; ++again) refresh();
  EXPECT_EQ(files->waitingOn(path("temp1_input")), 1);

  provider.shutdown();
  start();
  for (int again = 0; again < 5; ++again) EXPECT_EQ(refresh().count("temp3"), 1u);
  // The new set took the blocked read back instead of waiting on it anew.
  EXPECT_EQ(files->waitingOn(path("temp1_input")), 1);
  EXPECT_EQ(provider.slowFileReaders(), 1u);
  EXPECT_TRUE(sensorDetails("temp1").contains("readApartSince"));

  provider.shutdown();
  release("temp1_input");
  waitUntil([&] { return provider.slowFileReaders() == 0; });
}

TEST_F(SlowFileTest, PastTheCapOfReadersFurtherSlowFilesAreLeftOutUntilOneIsFree) {
  for (const char* file : {"temp1_input", "temp2_input", "temp3_input"}) block(file);
  // The files after the first two are not read at all, fan1 with them: no
  // refresh reads a file before it has been read within the budget.
  EXPECT_EQ(refresh(), (std::map<std::string, double>{}));
  EXPECT_EQ(provider.slowFileReaders(), 2u);
  EXPECT_EQ(files->readsOf(path("temp3_input")), 0);

  // Once temp1 answers promptly, its thread is free for temp3, and temp1 is
  // read by the refreshes again.
  release("temp1_input");
  waitUntil([&] {
    refresh();
    return files->waitingOn(path("temp3_input")) == 1;
  });
  EXPECT_EQ(provider.slowFileReaders(), 2u);
  EXPECT_EQ(refresh().count("temp1"), 1u);
}

}  // namespace
}  // namespace rigwatch::linux_provider
