// A stand-in installation for updater tests: a folder holding `korvane` (a
// shell script that prints its version) and `libkorvane-desktop.so` (text
// naming its version), old or new, and the reads that check it.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// Sets or clears the immutable attribute of `path` (no rename, unlink or
// write, even by root); false when the file system or the process cannot.
bool set_immutable(const std::filesystem::path& path, bool on);

// Makes files immutable and clears them all again when it dies, so the
// temporary folder can go.
class ImmutableFiles {
 public:
  ImmutableFiles() = default;
  ImmutableFiles(const ImmutableFiles&) = delete;
  ImmutableFiles& operator=(const ImmutableFiles&) = delete;
  ~ImmutableFiles() { clear(); }

  bool add(const std::filesystem::path& path);
  void clear();

 private:
  std::vector<std::filesystem::path> paths_;
};

// Whether a file in `dir` can be made immutable here (a probe file).
bool immutable_supported(const std::filesystem::path& dir);

}  // namespace korvane::testing
