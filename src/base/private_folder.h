// Folders only their owner may enter: every folder the application creates
// for itself (data, state, web view data) is made here. Blocking file-system
// calls; any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace korvane {

// Creates `folder` and each missing ancestor with mode 0700 whatever the
// umask. A folder that exists (or a link to one) keeps its mode. Returns the
// error of the step that failed, or an empty error code; a non-folder in the
// way is ENOTDIR.
std::error_code create_private_folders(const std::filesystem::path& folder);

}  // namespace korvane
