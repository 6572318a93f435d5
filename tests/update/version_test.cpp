// Semantic version parsing and precedence.
#include "app/update/version.h"

#include <gtest/gtest.h>

namespace korvane::update {
namespace {

// Neighbours differ by one rule at a time: beta.2 is below beta.11 because numeric identifiers
// compare as numbers, not text; alpha.1 is below alpha.beta because numbers rank under words; and
// rc.1 is below the plain 0.2.1.
TEST(SemVer, OrdersBySemanticVersioningPrecedence) {
  // Each is below the next.
  const char* ordered[] = {"0.2.0",         "0.2.1-alpha",
                           "0.2.1-alpha.1", "0.2.1-alpha.beta",
                           "0.2.1-beta",    "0.2.1-beta.2",
                           "0.2.1-beta.11", "0.2.1-rc.1",
                           "0.2.1",         "0.2.2",
                           "0.9.9",         "0.10.0",
                           "1.0.0-0.3.7",   "1.0.0-x.7.z.92",
                           "1.0.0",         "1.0.1",
                           "2.0.0",         "18446744073709551615.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    // ASSERT ends the test here, so an empty result is not dereferenced below.
    ASSERT_TRUE(a && b) << ordered[i] << " / " << ordered[i + 1];
    EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    // Swapping the arguments must flip the sign.
    EXPECT_GT(compare_semver(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  auto a = parse_semver("0.3.0+build.7");
  auto b = parse_semver("0.3.0");
  ASSERT_TRUE(a && b);
  // A result of 0 means equal precedence, not identical text, since the build string is still kept
  // in the parsed value.
  EXPECT_EQ(compare_semver(*a, *b), 0);
  EXPECT_EQ(a->build, "build.7");
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // The last entry is 2^64, one more than the largest major accepted above, so it must fail rather
  // than wrap to 0.
  for (const char* text : {"", "0.3", "0.3.0.1", "v0.3.0", "00.3.0", "0.03.0", "0.3.00", "0.3.0-",
                           "0.3.0-01", "0.3.0-a..b", "0.3.0+", "0.3.0-a_b", " 0.3.0", "0.3.0 ",
                           "-1.0.0", "0.3.x", "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace korvane::update
