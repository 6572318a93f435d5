/*
 * Builds a tar archive in memory: libarchive hands its output to a callback that appends it to a
 * string. Entries are written in the given order with no check of names or duplicates, so a test
 * can make archives an installer must refuse. A libarchive failure in a checked call aborts the
 * test.
 */
#include "update/tgz.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>

namespace korvane::testing {

namespace {

la_ssize_t append(archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// A warning aborts too, since only ARCHIVE_OK passes.
void check(int r) {
  if (r != ARCHIVE_OK) std::abort();
}

}  // namespace

std::string make_tar(const std::vector<TarEntry>& entries, bool gzip) {
  std::string out;
  archive* a = archive_write_new();
  check(archive_write_set_format_pax_restricted(a));
  if (gzip) check(archive_write_add_filter_gzip(a));
  // Stops libarchive from padding the last output block to the full block size.
  archive_write_set_bytes_in_last_block(a, 1);
  check(archive_write_open(a, &out, nullptr, &append, nullptr));
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.type) {
      case TarEntry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case TarEntry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        // A hard link only names its target; it carries no data of its own.
        archive_entry_set_size(entry, 0);
        break;
      case TarEntry::Type::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Type::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    check(archive_write_header(a, entry));
    if (e.type == TarEntry::Type::File && !e.content.empty() &&
        archive_write_data(a, e.content.data(), e.content.size()) !=
            static_cast<la_ssize_t>(e.content.size()))
      std::abort();
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and the rest of the gzip stream, so out is complete only
  // after this.
  check(archive_write_close(a));
  archive_write_free(a);
  return out;
}

std::string update_tgz(const std::string& executable, const std::string& module) {
  return make_tar({TarEntry::file("korvane", executable, 0644),
                   TarEntry::file("libkorvane-desktop.so", module, 0600)});
}

}  // namespace korvane::testing
