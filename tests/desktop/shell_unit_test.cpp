// The shell's pure parts: the embedded table's lookup and content types,
// which URLs the opener takes, the held addresses of a web window and the
// restart rule of a web process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "platform/shell/asset_table.h"
#include "platform/shell/held_address.h"
#include "platform/shell/opener.h"
#include "platform/shell/restart_budget.h"

namespace korvane::platform {
namespace {

// The lookup is expected to return the address of the table's own entry, not of an equal copy, so
// a path embedded twice fails here: one address cannot match both entries.
TEST(AssetTable, EveryEmbeddedFileIsFoundAndDecompresses) {
  auto table = app::embedded_assets();
  ASSERT_FALSE(table.empty());
  for (const auto& asset : table) {
    const app::Asset* found = find_asset(table, asset.path);
    ASSERT_EQ(found, &asset) << asset.path;
    EXPECT_TRUE(decompress_asset(asset)) << asset.path;
  }
  // The bare root path has to resolve as well, since it is not among the misses listed below.
  EXPECT_NE(find_asset(table, "/"), nullptr);
  auto index = decompress_asset(*find_asset(table, "/index.html"));
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<title>Korvane</title>"), std::string::npos);
  // Near misses of real paths: a cut extension, a missing leading slash, a folder and the empty
  // path. The lookup matches whole paths, with no prefix or folder fallback.
  for (const char* missing : {"/nope", "/index.htm", "index.html", "/assets", ""}) {
    EXPECT_EQ(find_asset(table, missing), nullptr) << missing;
  }
  // The length 7 counts the letters of the literal without its terminator. Bytes that are not
  // compressed data have to give an empty result, not a crash or partial text.
  app::Asset broken{"/x", reinterpret_cast<const unsigned char*>("garbage"), 7};
  EXPECT_FALSE(decompress_asset(broken));
}

TEST(AssetTable, ContentTypeByExtension) {
  // The extension is compared without regard to case (".CSS"), and a dot counts in the last path
  // segment alone: "/assets.d/noext" has no extension and gets the fallback type.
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
  // Refusal covers more than foreign schemes: a web scheme without "//" and a mail link without an
  // address fail too, and so does a good link with a line break in it.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)",
                              "korvane://localhost/index.html", "https:", "https:/x", "ftp://x", "",
                              "mailto:", "https://x/\nfile:///", "smb://host/share"}) {
    EXPECT_FALSE(openable_url(refused)) << refused;
  }
}

TEST(HeldAddress, TheRulesBlockEveryAddressTheShellHolds) {
  // Host, path and word must match together. "/apps" is not below "/app", a longer host name is
  // another host, while a port, user info, letter case or "%74" for "t" does not hide a match.
  const app::HeldAddresses held{.host = "connect.example", .path = "/app", .word = "ticket"};
  struct Case {
    const char* url;
    bool held;
  } cases[] = {
      {"https://connect.example/app?ticket=ST-1", true},
      {"https://connect.example:8443/app/modern/?x=1&ticket=ST-2", true},
      {"https://user:pw@connect.example/app?ticket=ST-3", true},
      {"HTTPS://CONNECT.EXAMPLE/APP?TICKET=ST-4", true},
      {"https://connect.example/app?%74icket=ST-5", true},
      {"https://connect.example/app#ticket=ST-6", true},
      {"https://connect.example/app", false},
      {"https://connect.example/app?name=runner", false},
      {"https://connect.example/apps?ticket=ST-1", false},
      {"https://other.example/app?ticket=ST-1", false},
      {"https://connect.example.evil/app?ticket=ST-1", false},
      {"http://connect.example/app?ticket=ST-1", false},
      {"about:blank", false},
  };
  const auto rules = nlohmann::json::parse(held_content_rules(held));
  for (const Case& c : cases) {
    EXPECT_EQ(is_held(held, c.url), c.held) << c.url;
    bool blocked = false;
    for (const auto& rule : rules) {
      EXPECT_EQ(rule["action"]["type"], "block");
      std::regex filter(rule["trigger"]["url-filter"].get<std::string>(), std::regex::icase);
      blocked = blocked || std::regex_search(c.url, filter);
    }
    // The check runs one way: a held address must be blocked by some rule, but a rule may block an
    // address that is_held lets pass. The rules may therefore be coarser than the function, not
    // narrower.
    EXPECT_TRUE(blocked || !c.held) << c.url;
  }
  // With no host, path and word set, nothing is held, not even the address that matched first
  // above.
  EXPECT_FALSE(is_held(app::HeldAddresses{}, "https://connect.example/app?ticket=ST-1"));
}

TEST(RestartBudget, TheThirdEndWithinAMinuteIsNotRestarted) {
  using namespace std::chrono_literals;
  RestartBudget budget;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_TRUE(budget.spend(t0));
  EXPECT_TRUE(budget.spend(t0 + 30s));
  EXPECT_TRUE(budget.spend(t0 + 61s));  // the first has aged out
  // At 61 s the end at 0 s is over a minute old, so 30 s and 61 s remain. At 62 s both still
  // count, which makes this the third end within the minute.
  EXPECT_FALSE(budget.spend(t0 + 62s));
}

}  // namespace
}  // namespace korvane::platform
