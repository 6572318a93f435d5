// The bench's long-range fixture: `days` days of daily summary, sleep,
// resting heart rate and HRV rows ending today, written straight into a
// synced home's database through the sync's own row builders from the
// fake server's sample replies. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <string>

namespace korvane::bench {

// An error text, empty on success.
std::string add_history(const std::filesystem::path& db_path, int days);

}  // namespace korvane::bench
