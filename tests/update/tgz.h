// Tar archives for tests, written with libarchive: regular files, links,
// folders and devices under any name, gzip-compressed or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::testing {

struct TarEntry {
  enum class Type { File, Symlink, Hardlink, Folder, Fifo };
  std::string name;
  std::string content;  // File
  Type type = Type::File;
  std::string link;  // Symlink, Hardlink
  int mode = 0644;

  static TarEntry file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), std::move(content), Type::File, "", mode};
  }
  static TarEntry symlink(std::string name, std::string target) {
    return {std::move(name), "", Type::Symlink, std::move(target), 0777};
  }
  static TarEntry hardlink(std::string name, std::string target) {
    return {std::move(name), "", Type::Hardlink, std::move(target), 0644};
  }
  static TarEntry folder(std::string name) { return {std::move(name), "", Type::Folder, "", 0755}; }
  static TarEntry fifo(std::string name) { return {std::move(name), "", Type::Fifo, "", 0644}; }
};

std::string make_tar(const std::vector<TarEntry>& entries, bool gzip = true);

// The usual update archive: `korvane` and `libkorvane-desktop.so`.
std::string update_tgz(const std::string& executable, const std::string& module);

}  // namespace korvane::testing
