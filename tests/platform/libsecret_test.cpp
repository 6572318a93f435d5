// The libsecret backend against a real Secret Service (gnome-keyring in a
// private D-Bus session, see with_keyring.sh), and without any.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "garmin/token_store.h"
#include "platform/libsecret_backend.h"

namespace korvane {
namespace {

using garmin::KeychainTokenStore;
using garmin::StoredTokens;
using garmin::UtcInstant;
using platform::LibsecretBackend;

// The output of a shell command.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class LibsecretKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KORVANE_KEYRING_TEST")) GTEST_SKIP() << "run through with_keyring.sh";
  }
};

TEST_F(LibsecretKeyring, TokenStoreRoundTrip) {
  auto backend = std::make_shared<LibsecretBackend>();
  KeychainTokenStore store(backend);
  auto none = store.load();
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_FALSE(*none);
  ASSERT_TRUE(store.clear());

  StoredTokens t{std::string(2560, 'a'), "refresh-1", "TWKSRX_USATXTU_XRJLSY_UPT_ID",
                 UtcInstant{1772344800, 123456000}, UtcInstant{1780000000, 0}};
  Status saved = store.save(t);
  ASSERT_TRUE(saved) << saved.error().display();

  // A new store (a new run of the application) finds the same tokens.
  KeychainTokenStore again(backend);
  auto loaded = again.load();
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, t);

  // The items are found by their attributes alone, in the default collection.
  EXPECT_EQ(run("secret-tool lookup service revuvoz-ive account access"), t.access_token);
  EXPECT_EQ(run("secret-tool lookup service revuvoz-ive account default"),
            *garmin::tokens::encode_credentials(t));

  // Saving again replaces the data instead of adding items.
  t.access_token = "access-2";
  ASSERT_TRUE(again.save(t));
  std::string search = run("secret-tool search --all service revuvoz-ive 2>&1");
  size_t items = 0;
  for (size_t pos = 0; (pos = search.find("[/", pos)) != std::string::npos; ++pos) ++items;
  EXPECT_EQ(items, 2u) << search;
  EXPECT_EQ(**KeychainTokenStore(backend).load(), t);

  ASSERT_TRUE(again.clear());
  auto cleared = KeychainTokenStore(backend).load();
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_TRUE(again.clear());  // nothing left is still success
}

TEST_F(LibsecretKeyring, ValuesAreBinary) {
  LibsecretBackend backend;
  const std::string bytes("\xff\x00\x01 text\n\x80", 10);
  ASSERT_TRUE(backend.write("korvane-test", "binary", bytes));
  auto read = backend.read("korvane-test", "binary");
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, bytes);
  ASSERT_TRUE(backend.write("korvane-test", "binary", ""));
  read = backend.read("korvane-test", "binary");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "");
  ASSERT_TRUE(backend.remove("korvane-test", "binary"));
  read = backend.read("korvane-test", "binary");
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  // Another service's item of the same account is a different item.
  EXPECT_FALSE(*backend.read("revuvoz-ive", "binary"));
}

TEST(LibsecretNoService, EveryOperationFailsWithoutFallback) {
  if (!std::getenv("KORVANE_NO_SECRET_SERVICE_TEST"))
    GTEST_SKIP() << "run through without_secret_service.sh";
  auto backend = std::make_shared<LibsecretBackend>();
  KeychainTokenStore store(backend);
  auto loaded = store.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), AppError::Kind::Keychain);
  EXPECT_FALSE(loaded.error().message().empty());
  Status saved = store.save(StoredTokens{"a", "r", "c", UtcInstant{1772344800, 0}, std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), AppError::Kind::Keychain);
  EXPECT_EQ(store.clear().error().kind(), AppError::Kind::Keychain);
}

}  // namespace
}  // namespace korvane
