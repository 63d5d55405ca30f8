/*
 * Runs readDetailsText against a scripted entry that is called twice: first with a null buffer to
 * learn the size, then with a buffer to fill. detailsOf points the thread-local script at a case,
 * empties the thread-local call log and installs the fake, so that a test can check both the text
 * and the way each call was made. On Linux a further test caps the address space so that the
 * buffer cannot be allocated.
 */
#include "core/details_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

namespace rigwatch {
namespace {

// The first call stores reported; the second writes text (cut to the buffer)
// and then scribbles over size, which the reader must not trust.
struct DetailsScript {
  int32_t reported;
  std::string text;
};

struct DetailsCall {
  bool nullBuffer;
  int32_t sizeOnEntry;
  bool bufferZeroFilled;
};

thread_local const DetailsScript* script = nullptr;
thread_local std::vector<DetailsCall> calls;

int32_t fakeDetails(char* buffer, int32_t* size) {
  if (buffer == nullptr) {
    calls.push_back({true, *size, false});
    *size = script->reported;
    return 0;
  }
  const auto capacity = static_cast<std::size_t>(*size);
  // Logged before the copy below, so the zero check sees the buffer as the reader handed it over.
  calls.push_back(
      {false, *size, std::all_of(buffer, buffer + capacity, [](char c) { return c == 0; })});
  std::memcpy(buffer, script->text.data(), std::min(script->text.size(), capacity));
  *size = std::numeric_limits<int32_t>::max();
  return 0;
}

// The log stays filled after the return, until the next detailsOf clears it.
std::string detailsOf(const DetailsScript& details) {
  script = &details;
  calls.clear();
  SensorApi api;
  api.getDetails.store(&fakeDetails);
  return readDetailsText(api);
}

TEST(DetailsText, FollowsTheSizeProtocol) {
  struct Case {
    const char* what;
    DetailsScript script;
    std::string expected;
  };
  // Texts built with an explicit length keep the NULs inside their literals; a plain literal would
  // end at the first one.
  const Case cases[] = {
      {"size 0", {0, std::string("x\0", 2)}, ""},
      {"negative size", {-5, std::string("x\0", 2)}, ""},
      {"exact size", {6, std::string("hello\0", 6)}, "hello"},
      {"larger size", {16, std::string("hello\0junk", 10)}, "hello"},
      {"a NUL inside", {6, std::string("ab\0cd\0", 6)}, "ab"},
      {"no NUL within the size", {4, "abcdefgh"}, "abcd"},
      {"a second call that writes nothing", {8, ""}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(detailsOf(test.script), test.expected);
    // A reported size of zero or less must end the exchange after the first call.
    ASSERT_EQ(calls.size(), test.script.reported > 0 ? 2u : 1u);
    EXPECT_TRUE(calls[0].nullBuffer);
    EXPECT_EQ(calls[0].sizeOnEntry, 0);
    if (calls.size() == 2) {
      EXPECT_FALSE(calls[1].nullBuffer);
      EXPECT_EQ(calls[1].sizeOnEntry, test.script.reported);
      EXPECT_TRUE(calls[1].bufferZeroFilled);
    }
  }
}

TEST(DetailsText, NoEntryGivesTheEmptyText) {
  SensorApi api;
  EXPECT_EQ(readDetailsText(api), "");
}

#if defined(__linux__)
// Caps the address space a little above what the process uses now, so that
// a 2 GiB allocation fails as it would on a machine without the memory.
class AddressSpaceCap {
 public:
  AddressSpaceCap() {
    getrlimit(RLIMIT_AS, &saved);
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit capped = saved;
    // The first number in statm is the process's total size in pages; 256u << 20 adds 256 MiB of
    // headroom, far below the 2 GiB asked for.
    capped.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    setrlimit(RLIMIT_AS, &capped);
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved); }

 private:
  rlimit saved{};
};

TEST(DetailsText, ASizeThatCannotBeAllocatedGivesTheEmptyTextAfterOneCall) {
  const DetailsScript huge{std::numeric_limits<int32_t>::max(), "x"};
  std::string text;
  {
    // The cap ends with this scope, so the checks below can allocate normally.
    AddressSpaceCap cap;
    EXPECT_NO_THROW(text = detailsOf(huge));
  }
  EXPECT_EQ(text, "");
  EXPECT_EQ(calls.size(), 1u);
}
#endif

}  // namespace
}  // namespace rigwatch
