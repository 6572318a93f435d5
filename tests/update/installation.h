// A stand-in installation for updater tests: a folder holding `korvane` (a
// shell script that prints its version) and `libkorvane-desktop.so` (text
// naming its version), old or new, and the reads that check it.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace korvane::testing {

inline const std::string kOldExecutable = "#!/bin/sh\necho 0.2.1\n";
inline const std::string kOldModule = "desktop module 0.2.1\n";
inline const std::string kNewExecutable = "#!/bin/sh\necho 0.3.0\n";
inline const std::string kNewModule = "desktop module 0.3.0\n";

// Creates `dir` with the old pair, both mode 0755.
void write_old_installation(const std::filesystem::path& dir);

std::string read_bytes(const std::filesystem::path& path);
// The names in `dir`.
std::set<std::string> names_in(const std::filesystem::path& dir);
// Runs `dir`/korvane and returns what it printed ("" when it did not run).
std::string run_program(const std::filesystem::path& dir);
// The permission bits of `path`.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace korvane::testing
