// Where the store lives: the home folder rule and the database path.
// Reads the environment and the password database; any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "db/result.h"

namespace korvane::db {

inline constexpr const char* kBundleId = "app.korvane.desktop";

// `HOME` when set and not empty, else the home directory of the password
// entry of the real user id; none when neither gives a folder.
std::optional<std::filesystem::path> home_folder();

// <home>/.local/share/app.korvane.desktop/garmin.db, or Database
// "no local data directory on this system".
Result<std::filesystem::path> default_db_path();

// The operating system's text for an errno value, as "<text> (os error N)".
std::string os_error_text(int error_number);

}  // namespace korvane::db
