// Closes the application's own folders that an earlier install or a restore
// left open to other users, so that the database, the log and the web views'
// cookie jars and storage inside them are the owner's only. Start-up only,
// before the web views or the database open; blocking file-system calls.
#pragma once

#include <filesystem>

namespace korvane::desktop {

// Sets to mode 0700 the data folder, the log folder, the web view folder
// inside the data folder, each web view's folder in it and the folders
// directly inside those (its data, cache and content-rule folders). The
// folders above (the home folder, ~/.local/share, ~/.local/state) keep their
// modes, as do WebKit's own folders inside a web view's, which only lead
// through those. A link in place of one of these is not followed: it and
// what it leads to keep their modes (a warning names a link to a folder that
// others may enter); the folders inside a linked data folder are still the
// application's and are closed. Missing folders stay missing; any other
// failure is a logged warning.
void close_own_folders(const std::filesystem::path& data_folder,
                       const std::filesystem::path& log_folder,
                       const std::filesystem::path& web_view_folder);

}  // namespace korvane::desktop
