/*
 * Exercises the token store against an in-memory secret backend. Saved tokens are split over two
 * items, the bare access token under "access" and a JSON text with the rest under "default", and
 * they count as tokens only when both are present. A store keeps what it saved in a cache, so the
 * tests change the backend directly and then build a second store on it to force a real read.
 * Counters and scripted failures in the backend show when a call reaches it, in which order items
 * are written and what is left behind after an error.
 */
#include "garmin/token_store.h"

#include <gtest/gtest.h>

#include "fake_garmin/memory_secret_backend.h"

namespace korvane::garmin {
namespace {

using testing::MemorySecretBackend;

// The instant is seconds and nanoseconds: 1772344800 is 2026-03-01T06:00:00Z, and 123456000 ns
// adds the .123456 seen in the stored text. The refresh expiry is left out, which is stored as
// null.
StoredTokens sample() {
  return StoredTokens{"access-1", "refresh-1", "TWKSRX_USATXTU_XRJLSY_UPT_ID",
                      UtcInstant{1772344800, 123456000}, std::nullopt};
}

// The backend is shared so that several stores can be built on the same items, each with a cache
// of its own. GoogleTest makes a new fixture for each test, so nothing carries over.
struct StoreTest : ::testing::Test {
  std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
  KeychainTokenStore store{backend};
};

// Having no tokens is a normal answer, not an error: load succeeds with an empty optional, the
// status has null fields, and clearing an empty store succeeds.
TEST_F(StoreTest, NothingStored) {
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  auto status = tokens::load_auth_status(store);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_json().dump(), R"({"signed_in":false,"expires_at":null,"client_id":null})");
  EXPECT_TRUE(store.clear());
}

TEST_F(StoreTest, SaveWritesBothItemsAndLoadsFromTheCache) {
  StoredTokens t = sample();
  t.refresh_expires_at = UtcInstant{1780000000, 0};
  ASSERT_TRUE(store.save(t));
  EXPECT_EQ(backend->item("access"), "access-1");
  // The text is compared exactly, so key order and time format are fixed: the fraction drops
  // trailing zeros (.123456) and a whole second has no fraction at all.
  EXPECT_EQ(
      backend->item("default"),
      R"({"refresh_token":"refresh-1","client_id":"TWKSRX_USATXTU_XRJLSY_UPT_ID",)"
      R"("expires_at":"2026-03-01T06:00:00.123456Z","refresh_expires_at":"2026-05-28T20:26:40Z"})");
  int reads = backend->reads();
  auto loaded = store.load();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, t);
  EXPECT_EQ(backend->reads(), reads);  // from the cache

  // The status holds the access expiry and the client id but neither token, nor the refresh expiry
  // that was set above.
  auto status = tokens::load_auth_status(store);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_json().dump(),
            R"({"signed_in":true,"expires_at":"2026-03-01T06:00:00.123456Z",)"
            R"("client_id":"TWKSRX_USATXTU_XRJLSY_UPT_ID"})");

  // A new store (a new run) reads the items back.
  KeychainTokenStore again(backend);
  auto reloaded = again.load();
  ASSERT_TRUE(reloaded && *reloaded);
  EXPECT_EQ(**reloaded, t);

  ASSERT_TRUE(store.clear());
  EXPECT_FALSE(backend->item("access"));
  EXPECT_FALSE(backend->item("default"));
  reads = backend->reads();
  auto after = store.load();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  // After clear the read counter has to rise: the empty answer comes from the backend and not from
  // a leftover cache.
  EXPECT_GT(backend->reads(), reads);
}

// Either item can be missing, for example after a deletion by hand. Both directions give "no
// tokens" without an error, and load does not tidy up the item that remains.
TEST_F(StoreTest, OneItemAloneIsNoTokensAndIsLeftInPlace) {
  ASSERT_TRUE(store.save(sample()));
  backend->erase_item("access");
  // `store` still has the saved pair in its cache, so a new store is needed to see the backend's
  // real state.
  KeychainTokenStore fresh(backend);
  auto loaded = fresh.load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  EXPECT_TRUE(backend->item("default"));

  backend->erase_item("default");
  backend->set_item("access", "a");
  loaded = fresh.load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  EXPECT_EQ(backend->item("access"), "a");
}

// The access item is written first. When the second write fails, the backend would hold the new
// access token beside the old credentials, a pair that never belonged together, so both are
// deleted and the user counts as signed out.
TEST_F(StoreTest, FailedSecondWriteDeletesBothItemsAndEmptiesTheCache) {
  ASSERT_TRUE(store.save(sample()));
  backend->fail_writes("default", "the keyring is locked");
  StoredTokens next = sample();
  next.access_token = "access-2";
  Status s = store.save(next);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), AppError::keychain("the keyring is locked"));
  EXPECT_FALSE(backend->item("access"));
  EXPECT_FALSE(backend->item("default"));
  backend->clear_failures();
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

// When the first write fails nothing has been changed yet. The old pair is still complete, so it
// stays in the backend and in the cache, and "access-1" is returned.
TEST_F(StoreTest, FailedFirstWriteKeepsTheCache) {
  ASSERT_TRUE(store.save(sample()));
  backend->fail_writes("access");
  StoredTokens next = sample();
  next.access_token = "access-2";
  ASSERT_FALSE(store.save(next));
  auto loaded = store.load();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->access_token, "access-1");
  EXPECT_EQ(backend->item("default").has_value(), true);
}

// The limit is inclusive: 2560 bytes are stored, 2561 are refused. The unchanged write counter
// shows that the refusal comes before the backend is touched, so the previous token survives.
TEST_F(StoreTest, SizeLimitIsCheckedBeforeWriting) {
  StoredTokens t = sample();
  t.access_token = std::string(2560, 'a');
  ASSERT_TRUE(store.save(t));
  EXPECT_EQ(backend->item("access")->size(), 2560u);

  int writes = backend->writes();
  t.access_token = std::string(2561, 'b');
  Status s = store.save(t);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), AppError::keychain(
                           "the 'access' keychain entry is 2561 bytes, over the 2560-byte limit"));
  EXPECT_EQ(backend->writes(), writes);
  EXPECT_EQ(backend->item("access")->size(), 2560u);

  // The credentials text: 130 bytes around the refresh token.
  t.access_token = "a";
  // The frame is the encoded text without its refresh token. `t` shares the client id and both
  // expiry values with the sample, so the frame fits it too, and filling up to 2560 bytes lands
  // exactly on the limit. One more 'r' makes 2561.
  const size_t frame = tokens::encode_credentials(sample())->size() - sample().refresh_token.size();
  t.refresh_token = std::string(2560 - frame, 'r');
  ASSERT_TRUE(store.save(t));
  t.refresh_token += 'r';
  s = store.save(t);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "the 'default' keychain entry is 2561 bytes, over the 2560-byte limit");
}

// Accepts another key order, surrounding white space, unknown keys, an absent or null refresh
// expiry, UTC offsets and fractions of different length. For example 07:00:00+01:00 is the same
// instant as 06:00:00Z, and .250 becomes 250000000 ns.
TEST_F(StoreTest, ReadsCredentialsLeniently) {
  backend->set_item("access", "tok");
  struct Case {
    const char* credentials;
    UtcInstant expires_at;
    std::optional<UtcInstant> refresh_expires_at;
  } cases[] = {
      {R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T06:00:00Z"})",
       {1772344800, 0},
       std::nullopt},
      {R"( {"client_id":"c","expires_at":"2026-03-01T07:00:00+01:00","refresh_token":"r",
            "refresh_expires_at":null,"other":[1,2]} )",
       {1772344800, 0},
       std::nullopt},
      {R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T06:00:00.250Z",
           "refresh_expires_at":"2026-03-01T06:00:00.123456789Z"})",
       {1772344800, 250000000},
       UtcInstant{1772344800, 123456789}},
  };
  for (const Case& c : cases) {
    backend->set_item("default", c.credentials);
    KeychainTokenStore fresh(backend);
    auto loaded = fresh.load();
    ASSERT_TRUE(loaded && *loaded) << c.credentials;
    EXPECT_EQ((*loaded)->access_token, "tok");
    EXPECT_EQ((*loaded)->refresh_token, "r");
    EXPECT_EQ((*loaded)->client_id, "c");
    EXPECT_EQ((*loaded)->expires_at, c.expires_at);
    EXPECT_EQ((*loaded)->refresh_expires_at, c.refresh_expires_at);
  }
  // An offset instant is written back in UTC.
  backend->set_item(
      "default",
      R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T07:00:00+01:00"})");
  KeychainTokenStore fresh(backend);
  auto loaded = fresh.load();
  ASSERT_TRUE(loaded && *loaded);
  // Saving what was loaded normalizes the text: the offset becomes Z, and the refresh expiry that
  // was absent is written as null.
  ASSERT_TRUE(fresh.save(**loaded));
  EXPECT_EQ(backend->item("default"),
            R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T06:00:00Z",)"
            R"("refresh_expires_at":null})");
}

// The cases cover missing fields, wrong types, an unreadable date, a time without an offset,
// trailing text, a duplicate key, a JSON array and a byte that is not UTF-8. Leniency ends here:
// none of them is partly accepted.
TEST_F(StoreTest, MalformedCredentialsFailWithoutDetail) {
  backend->set_item("access", "tok");
  const char* cases[] = {
      R"({"refresh_token":"r","expires_at":"2026-03-01T06:00:00Z"})",
      R"({"refresh_token":"r","client_id":"c"})",
      R"({"refresh_token":1,"client_id":"c","expires_at":"2026-03-01T06:00:00Z"})",
      R"({"refresh_token":"r","client_id":"c","expires_at":"yesterday"})",
      R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T06:00:00"})",
      R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T06:00:00Z","refresh_expires_at":5})",
      R"({"refresh_token":"r","client_id":"c","expires_at":"2026-03-01T06:00:00Z"} x)",
      R"({"refresh_token":"r","client_id":"c","client_id":"d","expires_at":"2026-03-01T06:00:00Z"})",
      R"(["refresh_token"])",
      "",
      "{\"refresh_token\":\"\xff\",\"client_id\":\"c\",\"expires_at\":\"2026-03-01T06:00:00Z\"}",
  };
  for (const char* c : cases) {
    backend->set_item("default", c);
    KeychainTokenStore fresh(backend);
    auto loaded = fresh.load();
    ASSERT_FALSE(loaded) << c;
    // The message is the same for each case and quotes nothing from the stored text, which may
    // contain a refresh token.
    EXPECT_EQ(loaded.error(), AppError::keychain("stored credentials are malformed")) << c;
    // A failed load leaves the item exactly as it was found.
    EXPECT_EQ(backend->item("default"), c);
  }
}

TEST_F(StoreTest, AccessTokenMustBeUtf8) {
  ASSERT_TRUE(store.save(sample()));
  // The byte 0xC3 opens a two-byte UTF-8 sequence, and nothing follows it.
  backend->set_item("access", "tok\xc3");
  KeychainTokenStore fresh(backend);
  auto loaded = fresh.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), AppError::keychain("stored access token is not valid UTF-8"));
  backend->set_item("access", "");
  // The same store loads again and sees the changed item, so the earlier failure was not cached.
  loaded = fresh.load();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->access_token, "");
}

// The backend's own message reaches the caller as a keychain error, through load and through
// load_auth_status alike.
TEST_F(StoreTest, BackendFailuresAreKeychainErrors) {
  backend->fail_reads("default", "no secret service");
  auto loaded = store.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), AppError::keychain("no secret service"));
  EXPECT_EQ(tokens::load_auth_status(store).error(), AppError::keychain("no secret service"));

  // clear tries both deletions and reports the first failure.
  backend->clear_failures();
  ASSERT_TRUE(store.save(sample()));
  backend->fail_removes("access", "access failed");
  Status s = store.clear();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "access failed");
  // The failed deletion did not stop the second one: the access item is still there and the
  // credentials are gone. That leaves one item alone, which the load below reports as no tokens.
  EXPECT_TRUE(backend->item("access"));
  EXPECT_FALSE(backend->item("default"));
  // The cache is empty even so: the next load reads the backend again.
  auto again = store.load();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace korvane::garmin
