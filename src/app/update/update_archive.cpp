/*
 * Unpacks a gzip tar held in memory into two strings, one for each expected name. Each entry
 * passes the checks on type, name and declared size before its data is read, and the first entry
 * that fails one ends the whole read with an error. Two flags record which names were seen; they
 * catch a repeated entry inside the loop and a missing one after it.
 */
#include "app/update/update_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace korvane::update {

namespace {

// Lets unique_ptr free the libarchive handle on each of the many early returns.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive owns the text and may have none, so it is copied while the handle is still alive.
UpdateError damaged(archive* a) {
  const char* text = archive_error_string(a);
  return UpdateError{std::string("the update archive cannot be read: ") +
                     (text ? text : "unknown error")};
}

}  // namespace

Result<UpdateFiles, UpdateError> read_update_archive(std::string_view bytes,
                                                     uint64_t max_entry_bytes) {
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return UpdateError{"out of memory"};
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return damaged(a.get());

  UpdateFiles files;
  bool have_executable = false, have_module = false;
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return damaged(a.get());
    // Enabling the gzip filter only permits it: libarchive also accepts uncompressed input, so a
    // plain tar would get this far without this test.
    if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
      return UpdateError{"the update archive is not gzip-compressed"};
    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    // A tar hard link can carry the regular file type, so the link fields are tested as well as
    // the type.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr)
      return UpdateError{"the update archive holds an entry that is not a regular file: " + name};
    // Names are compared as written, so "./korvane" is refused for its slash.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      return UpdateError{"the update archive holds an entry with a folder part: " + name};
    std::string* into = nullptr;
    // A second entry with the same name fails the flag test and falls through to the
    // unexpected-entry error, so it cannot append to the first one's bytes.
    if (name == kExecutableName && !have_executable) {
      into = &files.executable;
      have_executable = true;
    } else if (name == kModuleName && !have_module) {
      into = &files.module;
      have_module = true;
    } else {
      return UpdateError{"the update archive holds an unexpected entry: " + name};
    }
    // The declared size is tested before the reserve below, which would otherwise allocate
    // whatever the header claims.
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0 ||
        static_cast<uint64_t>(archive_entry_size(entry)) > max_entry_bytes)
      return UpdateError{"the update archive's entry " + name + " is larger than " +
                         std::to_string(max_entry_bytes) + " bytes"};
    into->reserve(static_cast<size_t>(archive_entry_size(entry)));
    char buffer[64 * 1024];
    while (true) {
      la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
      if (n < 0) return damaged(a.get());
      if (n == 0) break;
      // The limit is applied again to the bytes really delivered, before they are appended. An
      // entry of exactly max_entry_bytes passes.
      if (into->size() + static_cast<size_t>(n) > max_entry_bytes)
        return UpdateError{"the update archive's entry " + name + " is larger than " +
                           std::to_string(max_entry_bytes) + " bytes"};
      into->append(buffer, static_cast<size_t>(n));
    }
  }
  // An archive without entries also ends here, since the loop leaves at once with both flags
  // unset.
  if (!have_executable || !have_module)
    return UpdateError{"the update archive must hold both " + std::string(kExecutableName) +
                       " and " + std::string(kModuleName)};
  return files;
}

}  // namespace korvane::update
