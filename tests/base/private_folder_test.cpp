/*
 * Checks on real folders in a TempDir that new folders get mode 0700 and that existing ones change
 * only on request. create_private_folders makes the absent levels of a path and leaves those
 * already there alone, while make_folder_private tightens one existing folder and refuses links,
 * files and absent paths. Modes are read back with mode_of. ScopedUmask changes the umask of the
 * whole process, so another thread creating files at the same time would be affected too.
 */
#include "base/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fixtures/temp_dir.h"

namespace korvane {
namespace {

using testing::TempDir;

// The mask 07777 keeps the setuid, setgid and sticky bits, so a folder left at 02700 does not pass
// for 0700. stat follows links, so a link reports its target's mode.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Restores the process's umask when it goes.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(PrivateFolders, EveryNewFolderIsOwnerOnlyWhateverTheUmask) {
  // The mask 0277 is the hard case: a plain mkdir with mode 0700 gives 0700 & ~0277 = 0500, which
  // an ordinary owner cannot write to, so making the next level inside it would fail unless the
  // mode is set explicitly.
  for (mode_t mask : {mode_t{022}, mode_t{002}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    std::filesystem::create_directory(dir / "kept");
    ::chmod((dir / "kept").c_str(), 0755);
    {
      ScopedUmask umask(mask);
      ASSERT_FALSE(create_private_folders(dir / "kept" / "a" / "b" / "c"));
      // Once more, now that all exist.
      ASSERT_FALSE(create_private_folders(dir / "kept" / "a" / "b" / "c/"));
    }
    EXPECT_EQ(mode_of(dir / "kept"), 0755u);
    for (const char* made : {"kept/a", "kept/a/b", "kept/a/b/c"})
      EXPECT_EQ(mode_of(dir / made), 0700u) << made;
  }
}

TEST(PrivateFolders, ExistingFoldersAndLinksToThemKeepTheirMode) {
  TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0750);
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
  ScopedUmask umask(022);
  ASSERT_FALSE(create_private_folders(dir / "link" / "new"));
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0750u);
  EXPECT_EQ(mode_of(dir / "elsewhere" / "new"), 0700u);
}

// An existing folder left open is closed; a link, and what it leads to, is
// left as it is.
TEST(PrivateFolders, AnOpenFolderIsMadeTheOwnersOnlyButNotThroughALink) {
  TempDir dir;
  std::filesystem::create_directories(dir / "open");
  ::chmod((dir / "open").c_str(), 02775);
  std::filesystem::create_directories(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0755);
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(make_folder_private(dir / "open"));
  EXPECT_EQ(mode_of(dir / "open"), 0700u);
  // A folder that is already 0700 counts as success.
  EXPECT_FALSE(make_folder_private(dir / "open"));
  EXPECT_EQ(make_folder_private(dir / "link"), std::error_code(ELOOP, std::system_category()));
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0755u);
  EXPECT_EQ(make_folder_private(dir / "file"), std::error_code(ENOTDIR, std::system_category()));
  EXPECT_EQ(make_folder_private(dir / "missing"), std::error_code(ENOENT, std::system_category()));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(PrivateFolders, AFileInTheWayIsAnError) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(create_private_folders(dir / "file"), std::error_code(ENOTDIR, std::system_category()));
  EXPECT_EQ(create_private_folders(dir / "file" / "below"),
            std::error_code(ENOTDIR, std::system_category()));
}

}  // namespace
}  // namespace korvane
