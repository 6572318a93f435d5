// Semantic versions (2.0.0): parsing and precedence. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::update {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::string build;                     // after '+'; ignored by precedence
};

// The version of `text` ("1.2.3", "1.2.3-rc.1+build.5"), or nullopt when it
// is not one: three numbers without leading zeros, identifiers of
// [0-9A-Za-z-], numeric pre-release identifiers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, zero when equal, positive when a > b. A
// pre-release is below its release; build metadata does not count.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace korvane::update
