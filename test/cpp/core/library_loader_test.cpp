/*
 * Loads a fixture library and looks up entries by ordinal, checking that a present one can be
 * called and that absent ones, like a missing file, give null.
 */
#include "core/library_loader.h"

#include <gtest/gtest.h>

#include "rigwatch/sensor_library.h"

namespace rigwatch {
namespace {

TEST(LibraryLoader, ResolvesAnExportedOrdinal) {
  LibraryHandle library = loadLibrary(LOADER_FIXTURE_PATH);
  ASSERT_NE(library, nullptr);
  auto initialize = reinterpret_cast<InitializeFn>(resolveOrdinal(library, 564));
  ASSERT_NE(initialize, nullptr);
  // The fixture returns its argument plus one, so 42 shows that the right function was reached.
  EXPECT_EQ(initialize(41), 42);
}

TEST(LibraryLoader, AnAbsentOrdinalResolvesToNull) {
  LibraryHandle library = loadLibrary(LOADER_FIXTURE_PATH);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(resolveOrdinal(library, 871), nullptr);
  // The loader's own name lookups must not leak into ordinal resolution.
  EXPECT_EQ(resolveOrdinal(library, 0), nullptr);
}

TEST(LibraryLoader, AMissingFileGivesNull) {
  EXPECT_EQ(loadLibrary("lib/does-not-exist/Corvane64.dll"), nullptr);
}

}  // namespace
}  // namespace rigwatch
