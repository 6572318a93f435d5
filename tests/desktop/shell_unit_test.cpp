// The shell's pure parts: the embedded table's lookup and content types,
// and which URLs the opener takes.
#include <gtest/gtest.h>

#include "platform/shell/asset_table.h"
#include "platform/shell/opener.h"

namespace korvane::platform {
namespace {

TEST(AssetTable, EveryEmbeddedFileIsFoundAndDecompresses) {
  auto table = app::embedded_assets();
  ASSERT_FALSE(table.empty());
  for (const auto& asset : table) {
    const app::Asset* found = find_asset(table, asset.path);
    // Comparing addresses demands the very entry, not an equal one, so two entries with the same
    // path would fail here too.
    ASSERT_EQ(found, &asset) << asset.path;
    EXPECT_TRUE(decompress_asset(asset)) << asset.path;
  }
  EXPECT_NE(find_asset(table, "/"), nullptr);
  auto index = decompress_asset(*find_asset(table, "/index.html"));
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<title>Korvane</title>"), std::string::npos);
  // Lookup is by whole path: a cut-off name, a missing leading slash, a bare folder and the empty
  // string all find nothing.
  for (const char* missing : {"/nope", "/index.htm", "index.html", "/assets", ""}) {
    EXPECT_EQ(find_asset(table, missing), nullptr) << missing;
  }
  // Seven bytes that are not compressed data: decompression has to report failure through its
  // result.
  app::Asset broken{"/x", reinterpret_cast<const unsigned char*>("garbage"), 7};
  EXPECT_FALSE(decompress_asset(broken));
}

// The extension is matched without regard to case, and a dot in a folder name does not count:
// "/assets.d/noext" falls back to the generic type.
TEST(AssetTable, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BrcCJXCb.js", "text/javascript"},
      {"/assets/index.CSS", "text/css"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/inter-latin-wght-normal.woff2", "font/woff2"},
      {"/assets.d/noext", "application/octet-stream"},
      {"/README", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Opener, OnlyWebMailAndPhoneLinks) {
  for (const char* ok : {"https://example.com/download", "http://x", "HTTPS://X/y",
                         "mailto:someone@example.com", "tel:+4912345"}) {
    EXPECT_TRUE(openable_url(ok)) << ok;
  }
  // The scheme alone is not enough: "https:" and "https:/x" lack the two slashes, "mailto:" has no
  // address, and a line break is refused even after a good prefix.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)",
                              "korvane://localhost/index.html", "https:", "https:/x", "ftp://x", "",
                              "mailto:", "https://x/\nfile:///", "smb://host/share"}) {
    EXPECT_FALSE(openable_url(refused)) << refused;
  }
}

}  // namespace
}  // namespace korvane::platform
