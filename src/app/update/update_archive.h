// The update archive: a gzip-compressed tar holding exactly the two files of
// an installation, `korvane` and `libkorvane-desktop.so`, as regular files
// at the top level. Read from memory with libarchive after its signature was
// checked; nothing reaches the disk here. Pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/update/update_error.h"
#include "db/result.h"

namespace korvane::update {

inline constexpr std::string_view kExecutableName = "korvane";
inline constexpr std::string_view kModuleName = "libkorvane-desktop.so";

// The two files' bytes.
struct UpdateFiles {
  std::string executable;
  std::string module;
};

// Reads the archive. Any other entry (a third file, a folder, a link, a
// device, a name that is empty, absolute, has a folder part or is "." or
// ".."), a repeated or missing file, an entry over `max_entry_bytes`, an
// archive that is not a gzip tar, or a damaged one is an error.
Result<UpdateFiles, UpdateError> read_update_archive(std::string_view archive,
                                                     uint64_t max_entry_bytes);

}  // namespace korvane::update
