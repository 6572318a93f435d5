// The update manifest that the update server answers at its endpoint: the
// offered version, optional notes and publication time, and where this
// build's archive is with its signature, either per target under
// "platforms" or at the top level. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/update/update_error.h"
#include "app/update/version.h"
#include "db/result.h"

namespace korvane::update {

// The targets this build looks for under "platforms", in order.
inline constexpr std::string_view kTarget = "linux-x86_64-tar";
inline constexpr std::string_view kFallbackTarget = "linux-x86_64";

struct ArchiveLocation {
  std::string url;        // https
  std::string signature;  // Base64 text of a minisign signature file
};

struct Manifest {
  std::string version;  // as written
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // This build's entry; an error text when the manifest has none (or a
  // faulty one), which matters only when the version is offered.
  Result<ArchiveLocation, UpdateError> archive{UpdateError{}};
};

// Reads a manifest: a JSON object with a semantic "version", optional string
// "notes" and "pub_date", and "platforms" or top-level "url"/"signature".
Result<Manifest, UpdateError> parse_manifest(std::string_view text);

}  // namespace korvane::update
