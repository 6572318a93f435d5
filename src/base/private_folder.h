// Folders only their owner may enter: every folder the application creates
// for itself (data, state, web view data) is made here, and one of its own
// that an earlier install left open is closed here. Blocking file-system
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

// Sets the existing folder `folder` to mode 0700 when it has another. A link
// is not followed: it and what it leads to keep their modes (ELOOP). A
// missing folder stays missing (ENOENT); a non-folder is ENOTDIR. Returns
// the error, or an empty error code once the folder is the owner's only.
std::error_code make_folder_private(const std::filesystem::path& folder);

}  // namespace korvane
