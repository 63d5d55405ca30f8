#include "kept_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scripted_file_reader.h"

namespace rigwatch::linux_provider {
namespace {

// A scratch folder of value files, written the way a test can imitate
// sysfs: open(O_TRUNC) and write for a new value, rename for a new file.
class KeptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rigwatch-kept-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string file(const std::string& name) const { return folder + "/" + name; }

  void rewrite(const std::string& name, const std::string& text) const {
    const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  // A new file in the place of the old one. The folder's times are set back
  // first, so that the change shows even within one clock tick of the last.
  void replace(const std::string& name, const std::string& text) const {
    ageFolder();
    rewrite(name + ".new", text);
    ASSERT_EQ(std::rename(file(name + ".new").c_str(), file(name).c_str()), 0);
  }

  void ageFolder() const {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
  }

  // One refresh's read of the file, as an attribute source makes it.
  std::string readOnce(KeptFiles& kept, std::size_t index) {
    kept.beginRefresh(files);
    char buffer[64];
    const long length = kept[index].read(files, buffer, sizeof buffer);
    return length < 0 ? "error " + std::to_string(-length)
                      : std::string(buffer, static_cast<std::size_t>(length));
  }

  ScriptedFileReader files;
  std::string folder;
};

TEST_F(KeptFileTest, AValueRewrittenInPlaceIsReadThroughTheSameDescriptorOpenedByItsFirstRead) {
  rewrite("temp1_input", "41000\n");
  KeptFiles kept({file("temp1_input")});
  DescriptorBudget budget(8);
  kept.open(files, budget);
  EXPECT_FALSE(kept[0].descriptor());
  EXPECT_EQ(files.opensOf(file("temp1_input")), 0);
  EXPECT_EQ(readOnce(kept, 0), "41000\n");
  ASSERT_TRUE(kept[0].descriptor());
  const int fd = kept[0].descriptor().get();
  rewrite("temp1_input", "7\n");
  EXPECT_EQ(readOnce(kept, 0), "7\n");
  EXPECT_EQ(kept[0].descriptor().get(), fd);
}

TEST_F(KeptFileTest, AFileReplacedUnderItsNameIsOpenedAgain) {
  rewrite("temp1_input", "41000\n");
  ageFolder();
  KeptFiles kept({file("temp1_input")});
  DescriptorBudget budget(8);
  kept.open(files, budget);
  EXPECT_EQ(readOnce(kept, 0), "41000\n");
  replace("temp1_input", "52000\n");
  EXPECT_EQ(readOnce(kept, 0), "52000\n");
  EXPECT_EQ(readOnce(kept, 0), "52000\n");
}

TEST_F(KeptFileTest, AFileThatGoesHasNoReadingUntilItComesBack) {
  rewrite("temp1_input", "41000\n");
  rewrite("temp2_input", "42000\n");
  ageFolder();
  KeptFiles kept({file("temp1_input"), file("temp2_input")});
  DescriptorBudget budget(8);
  kept.open(files, budget);
  EXPECT_EQ(readOnce(kept, 0), "41000\n");

  ASSERT_EQ(std::remove(file("temp1_input").c_str()), 0);
  EXPECT_EQ(readOnce(kept, 0), "error " + std::to_string(ENOENT));
  EXPECT_EQ(readOnce(kept, 1), "42000\n");
  EXPECT_EQ(readOnce(kept, 0), "error " + std::to_string(ENOENT));

  rewrite("temp1_input", "43000\n");
  EXPECT_EQ(readOnce(kept, 0), "43000\n");
}

TEST_F(KeptFileTest, ADriverErrorKeepsTheDescriptorAndENODEVOfAGoneFileOpensItAgain) {
  rewrite("temp1_input", "41000\n");
  KeptFiles kept({file("temp1_input")});
  DescriptorBudget budget(8);
  kept.open(files, budget);
  EXPECT_EQ(readOnce(kept, 0), "41000\n");
  const int fd = kept[0].descriptor().get();
  for (int error : {EIO, EAGAIN, ENODATA, ENODEV}) {
    files.fail(file("temp1_input"), error);
    EXPECT_EQ(readOnce(kept, 0), "error " + std::to_string(error));
    EXPECT_EQ(kept[0].descriptor().get(), fd) << error;
  }
  files.heal(file("temp1_input"));
  EXPECT_EQ(readOnce(kept, 0), "41000\n");

  // ENODEV from a file whose name no longer leads to it (its chip removed):
  // opened again, and read again, in the same refresh.
  files.failOnce(file("temp1_input"), ENODEV);
  files.hide(file("temp1_input"));
  const int readsBefore = files.readsOf(file("temp1_input"));
  EXPECT_EQ(readOnce(kept, 0), "41000\n");
  EXPECT_EQ(files.readsOf(file("temp1_input")), readsBefore + 2);
  // Once per refresh, however often it fails.
  files.fail(file("temp1_input"), ENODEV);
  EXPECT_EQ(readOnce(kept, 0), "error " + std::to_string(ENODEV));
  EXPECT_EQ(files.readsOf(file("temp1_input")), readsBefore + 4);
}

TEST_F(KeptFileTest, PastTheBudgetFilesAreOpenedReadAndClosedEachTime) {
  rewrite("a", "1\n");
  rewrite("b", "2\n");
  rewrite("c", "3\n");
  KeptFiles kept({file("a"), file("b"), file("c")});
  // Two descriptors: the first file and its folder.
  DescriptorBudget budget(2);
  kept.open(files, budget);
  EXPECT_TRUE(kept[0].kept());
  EXPECT_FALSE(kept[1].kept());
  EXPECT_FALSE(kept[2].kept());
  EXPECT_EQ(readOnce(kept, 0), "1\n");
  EXPECT_EQ(readOnce(kept, 2), "3\n");
  rewrite("c", "4\n");
  EXPECT_EQ(readOnce(kept, 2), "4\n");
  kept.close();
  EXPECT_FALSE(kept[0].descriptor());
}

TEST_F(KeptFileTest, AFileWhoseFolderCannotBeWatchedLeavesItsShareOfTheBudgetToTheNext) {
  for (const char* name : {"a", "b", "c"}) std::filesystem::create_directory(file(name));
  for (const char* name : {"a/x", "b/y", "b/v", "c/w"}) rewrite(name, "1\n");

  // Folder a may be searched but not read: a/x and a are given back.
  files.failOpen(file("a"), EACCES);
  KeptFiles unwatchable({file("a/x"), file("b/y")});
  DescriptorBudget forOneFolder(2);
  unwatchable.open(files, forOneFolder);
  EXPECT_FALSE(unwatchable[0].kept());
  EXPECT_TRUE(unwatchable[1].kept());
  EXPECT_EQ(readOnce(unwatchable, 1), "1\n");
  EXPECT_TRUE(unwatchable[1].descriptor());

  // No share left for folder c: c/w is given back, for b/v beside b/y.
  KeptFiles pastTheBudget({file("b/y"), file("c/w"), file("b/v")});
  DescriptorBudget forThree(3);
  pastTheBudget.open(files, forThree);
  EXPECT_TRUE(pastTheBudget[0].kept());
  EXPECT_FALSE(pastTheBudget[1].kept());
  EXPECT_TRUE(pastTheBudget[2].kept());
  EXPECT_EQ(readOnce(pastTheBudget, 2), "1\n");
  EXPECT_TRUE(pastTheBudget[2].descriptor());
  EXPECT_EQ(readOnce(pastTheBudget, 1), "1\n");
}

std::size_t budgetOfProcess() { return DescriptorBudget::forProcess().remaining(); }

rlimit descriptorLimit() {
  rlimit limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  return limit;
}

TEST(DescriptorBudget, RaisesTheSoftLimitToTheHardOneAndKeepsHalfOfIt) {
  const rlimit original = descriptorLimit();
  ASSERT_NE(original.rlim_max, RLIM_INFINITY);
  rlimit lowered = original;
  lowered.rlim_cur = original.rlim_max / 4;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(budgetOfProcess(), original.rlim_max / 2);
  EXPECT_EQ(descriptorLimit().rlim_cur, original.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
}

// Exits 0 when, with both limits at 1,024, the budget is half of that.
[[noreturn]] void budgetUnderHardLimitOf1024() {
  const rlimit limit{1024, 1024};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
  std::_Exit(budgetOfProcess() == 512 && descriptorLimit().rlim_cur == 1024 ? 0 : 1);
}

TEST(DescriptorBudget, UnderAHardLimitOf1024KeepsHalfOfIt) {
  // The hard limit can only be lowered for good: in a child of its own.
  EXPECT_EXIT(budgetUnderHardLimitOf1024(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rigwatch::linux_provider
