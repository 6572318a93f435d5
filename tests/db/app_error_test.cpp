/*
 * Pins the texts that each AppError variant turns into: the kind string, the message for the user,
 * the one-line debug form and the JSON replies. A table builds one error per row and sends it
 * through all of these, and separate tests cover equality, the stored last-error text and messages
 * that are not UTF-8. Since the JSON is compared as text, member order is part of what is checked.
 */
#include "db/app_error.h"

#include <gtest/gtest.h>

#include "base/json_text.h"

namespace korvane {
namespace {

TEST(AppError, KindAndDisplayPerVariant) {
  struct Case {
    AppError error;
    const char* kind;
    const char* display;
    const char* debug;
  };
  // An Http error displays as "Network error", so the display does not tell the kind. Connect
  // differs from the rest: its kind string is the one passed in and its display is the bare
  // message, so the variant's own name shows up in the debug form alone.
  const Case cases[] = {
      {AppError::not_signed_in(), "NotSignedIn", "Not signed in", "NotSignedIn"},
      {AppError::keychain("k"), "Keychain", "Keychain error: k", "Keychain(\"k\")"},
      {AppError::http("h"), "Http", "Network error: h", "Http(\"h\")"},
      {AppError::network("n"), "Network", "Can't reach Garmin: n", "Network(\"n\")"},
      {AppError::rate_limited(), "RateLimited", "Garmin is rate limiting requests", "RateLimited"},
      {AppError::garmin(503, "Service Unavailable"), "Garmin",
       "Garmin returned 503: Service Unavailable",
       "Garmin { status: 503, message: \"Service Unavailable\" }"},
      {AppError::garmin(500, ""), "Garmin",
       "Garmin returned 500: ", "Garmin { status: 500, message: \"\" }"},
      {AppError::database("x"), "Database", "Database error: x", "Database(\"x\")"},
      {AppError::invalid_input("i"), "InvalidInput", "Invalid input: i", "InvalidInput(\"i\")"},
      {AppError::cancelled(), "Cancelled", "Cancelled", "Cancelled"},
      {AppError::account_mismatch(), "AccountMismatch",
       "Synced data belongs to another Garmin account", "AccountMismatch"},
      {AppError::update("u"), "Update", "Update check failed: u", "Update(\"u\")"},
      {AppError::connect("Io", "disk full"), "Io", "disk full",
       "Connect { kind: \"Io\", message: \"disk full\" }"},
      // The debug form stays on one line.
      {AppError::database("a \"b\"\\\n\tc\x01"), "Database", "Database error: a \"b\"\\\n\tc\x01",
       "Database(\"a \\\"b\\\"\\\\\\n\\tc\\u{1}\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.kind_string(), c.kind);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    nlohmann::ordered_json j = c.error.serialize();
    // Compared as text because that also fixes the order, kind before message.
    EXPECT_EQ(json_text(j),
              json_text(nlohmann::ordered_json{{"kind", c.kind}, {"message", c.display}}));
    EXPECT_EQ(command_error_reply(c.error), j);
  }
}

// Named arrays give the two equal texts separate addresses, which repeated literals need not have
// because a compiler may merge them. Comparing pointers would fail the first check.
TEST(AppError, EqualityComparesKindTextsNotTheirAddresses) {
  static const char io_a[] = "Io";
  static const char io_b[] = "Io";
  static const char other[] = "VerifyFailed";
  EXPECT_EQ(AppError::connect(io_a, "m"), AppError::connect(io_b, "m"));
  EXPECT_NE(AppError::connect(io_a, "m"), AppError::connect(other, "m"));
  EXPECT_NE(AppError::connect(io_a, "m"), AppError::connect(io_a, "n"));
  EXPECT_NE(AppError::garmin(500, "m"), AppError::garmin(503, "m"));
  EXPECT_NE(AppError::http("m"), AppError::network("m"));
  EXPECT_EQ(AppError::database("m"), AppError::database("m"));
}

TEST(AppError, JsonFormsEscapeAndStayOneLine) {
  AppError e = AppError::database("a \"quoted\"\\ line\nbreak");
  EXPECT_EQ(json_text(e.serialize()),
            R"({"kind":"Database","message":"Database error: a \"quoted\"\\ line\nbreak"})");
  std::string last = e.to_last_error_json("2026-03-01T06:00:00Z");
  // The stored form is the serialized error with "at" added at the end. The line break in the
  // message becomes a backslash and an n, which keeps the text on one line.
  EXPECT_EQ(last, R"({"kind":"Database","message":"Database error: a \"quoted\"\\ line\nbreak",)"
                  R"("at":"2026-03-01T06:00:00Z"})");
  EXPECT_EQ(last.find('\n'), std::string::npos);
  // The stored text reads back as JSON with the members in order.
  auto parsed = nlohmann::ordered_json::parse(last);
  // Needs ordered_json: the plain type sorts names, and "at" would come first.
  EXPECT_EQ(parsed.begin().key(), "kind");
  EXPECT_EQ(parsed["at"], "2026-03-01T06:00:00Z");
}

// By default nlohmann's dump throws on bytes that are not UTF-8. An error has to be storable
// whatever its message holds, so the bad bytes are expected as U+FFFD.
TEST(AppError, InvalidUtf8MessageDoesNotThrow) {
  AppError e = AppError::database(std::string("bad \xff\xfe byte"));
  std::string text;
  EXPECT_NO_THROW(text = e.to_last_error_json("2026-03-01T06:00:00Z"));
  EXPECT_NO_THROW(nlohmann::json::parse(text));
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace korvane
