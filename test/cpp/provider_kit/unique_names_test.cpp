/*
 * Checks how makeUnique rewrites repeated names in place, with tags first and numbers for what
 * still repeats.
 */
#include "unique_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rigwatch::provider_kit {
namespace {

TEST(MakeUnique, TagsEveryMemberOfAGroupThenNumbersWhatIsLeft) {
  std::vector<std::string> labels = {"VCORE", "VCORE", "Board", "temp1", "temp1"};
  // The last "temp1" has an empty tag and stays bare; it needs no number, as its twin is now
  // "temp1 (temp1)".
  makeUnique(labels, {"in0", "in1", "temp5", "temp1", ""}, 135);
  EXPECT_EQ(labels, (std::vector<std::string>{"VCORE (in0)", "VCORE (in1)", "Board",
                                              "temp1 (temp1)", "temp1"}));

  std::vector<std::string> names = {"BAT0", "cpu", "BAT0", "BAT0"};
  makeUnique(names, {}, 255);
  EXPECT_EQ(names, (std::vector<std::string>{"BAT0", "cpu", "BAT0 #2", "BAT0 #3"}));
}

TEST(MakeUnique, KeepsTheBoundAndTheSuffix) {
  // The suffix " (temp1)" takes 8 bytes, so 135 - 8 = 127 bytes of label remain.
  std::vector<std::string> labels = {std::string(135, 'x'), std::string(135, 'x')};
  makeUnique(labels, {"temp1", "temp2"}, 135);
  EXPECT_EQ(labels[0], std::string(127, 'x') + " (temp1)");
  EXPECT_EQ(labels[1], std::string(127, 'x') + " (temp2)");
}

}  // namespace
}  // namespace rigwatch::provider_kit
