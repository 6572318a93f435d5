// The log file writer and the line format: the 40,000-byte limit at start
// and per line, keep one, UTC whatever the time zone, the level names, the
// escaped control characters, and a log folder that cannot be created.
#include "garmin/log.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/log/line_format.h"
#include "app/log/log_setup.h"
#include "app/log/size_limited_sink.h"
#include "fixtures/temp_dir.h"
#include "garmin/login.h"

namespace korvane::app::log {
namespace {

using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;

// Checks the log code at three levels: the sink against real files in a temporary folder, the
// formatter on messages with a fixed time, and the whole setup through spdlog's default logger.
// Sink tests go through a throwaway logger, while format tests skip loggers and sinks so the whole
// line can be compared. The umask, the TZ variable and the default logger belong to the process,
// so tests that change them also put them back or replace them.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening the stream truncates, so a second call on the same path replaces the old content. The
// file is closed when the statement ends.
void write_bytes(const std::filesystem::path& p, size_t n) {
  std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

// Logs `message` through a logger named "t" over `sink`.
void log_line(const std::shared_ptr<SizeLimitedFileSink>& sink, const std::string& message) {
  spdlog::logger logger("t", sink);
  logger.set_level(spdlog::level::trace);
  // The message is passed as an argument, not as the format string, so braces in it are written as
  // they are.
  logger.info("{}", message);
}

std::string formatted(spdlog::level::level_enum level, const std::string& target,
                      const std::string& text, std::chrono::system_clock::time_point when) {
  // A logger would stamp the message with the current time; building it by hand lets the caller
  // choose the time.
  spdlog::details::log_msg msg(when, spdlog::source_loc{}, target, level, text);
  spdlog::memory_buf_t out;
  LineFormatter().format(msg, out);
  return std::string(out.data(), out.size());
}

TEST(LogFile, SizeAtStart) {
  TempDir dir;
  struct Case {
    size_t before;
    size_t after_open;
  };
  // One byte under the limit is kept, while exactly 40000 is already too much at start. Every
  // round reuses the same path.
  for (const Case c : {Case{39999, 39999}, Case{40000, 0}, Case{50000, 0}, Case{0, 0}}) {
    const auto path = dir / "Korvane.log";
    write_bytes(path, c.before);
    auto sink = SizeLimitedFileSink::open(path);
    ASSERT_TRUE(sink) << sink.error();
    EXPECT_EQ(std::filesystem::file_size(path), c.after_open) << c.before;
  }
}

TEST(LogFile, ALineCrossingTheLimitStartsANewFile) {
  TempDir dir;
  const auto path = dir / "Korvane.log";
  const std::string line_text = std::string(100, 'a');
  // "[YYYY-MM-DD][HH:MM:SS][t][INFO] " is 32 bytes, then the text and "\n".
  const size_t line_size = 32 + line_text.size() + 1;

  // Exactly reaching the limit appends.
  write_bytes(path, 40000 - line_size);
  {
    // The file holds 39867 bytes and the line adds 133, which makes exactly 40000. The block lets
    // go of the sink before the size is read.
    auto sink = SizeLimitedFileSink::open(path);
    ASSERT_TRUE(sink);
    log_line(*sink, line_text);
  }
  EXPECT_EQ(std::filesystem::file_size(path), 40000u);

  // One byte more deletes the file first; the line starts the new one, and
  // no other file is left beside it.
  write_bytes(path, 40000 - line_size + 1);
  {
    auto sink = SizeLimitedFileSink::open(path);
    ASSERT_TRUE(sink);
    log_line(*sink, line_text);
    log_line(*sink, "second");
  }
  const std::string text = read(path);
  // Neither logged line contains an x, so finding one would mean that filler from the old file
  // survived.
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_NE(text.find("][t][INFO] " + line_text + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("][t][INFO] second\n"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(LogFile, ExistingContentStaysAndNewFilesFollowTheUmask) {
  TempDir dir;
  const auto path = dir / "Korvane.log";
  std::ofstream(path) << "earlier\n";
  {
    auto sink = SizeLimitedFileSink::open(path);
    ASSERT_TRUE(sink);
    log_line(*sink, "later");
  }
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  // The bracket shows that the new line follows the old text directly.
  EXPECT_EQ(read(path).rfind("earlier\n[", 0), 0u);

  const mode_t old = umask(027);
  const auto fresh = dir / "fresh.log";
  auto sink = SizeLimitedFileSink::open(fresh);
  // Restored before the first assertion, which could otherwise return with the changed umask still
  // set.
  umask(old);
  ASSERT_TRUE(sink);
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // A file created with mode 0666 under umask 027 ends up as 0640. The mask drops the file type
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(LogLine, ExactFormatInUtcWhateverTheTimeZone) {
  // This zone is 14 hours ahead of UTC, so a line in local time would show 20:00:00 instead of
  // 06:00:00.
  ScopedEnv tz("TZ", "Pacific/Kiritimati");
  tzset();
  // 2026-03-01T06:00:00Z
  const auto when = std::chrono::system_clock::from_time_t(1772344800);
  EXPECT_EQ(formatted(spdlog::level::info, "korvane_lib::sync::manager", "tick", when),
            "[2026-03-01][06:00:00][korvane_lib::sync::manager][INFO] tick\n");
  const std::pair<spdlog::level::level_enum, const char*> levels[] = {
      {spdlog::level::trace, "TRACE"}, {spdlog::level::debug, "DEBUG"},
      {spdlog::level::info, "INFO"},   {spdlog::level::warn, "WARN"},
      {spdlog::level::err, "ERROR"},   {spdlog::level::critical, "ERROR"},
  };
  for (const auto& [level, name] : levels) {
    EXPECT_EQ(formatted(level, "x", "m", when),
              std::string("[2026-03-01][06:00:00][x][") + name + "] m\n");
  }
}

// Text from pages, servers and files cannot start a line of its own or
// send a terminal control sequence; printable text, UTF-8 included, stays.
TEST(LogLine, ControlCharactersInTheMessageAreEscaped) {
  const auto when = std::chrono::system_clock::from_time_t(1772344800);
  const std::string forged_query =
      "https://sso.example/portal?x%0A%5B2026-03-01%5D%5B06%3A00%3A00%5D%5Bkorvane_lib%5D%5BINFO"
      "%5D%20signed%20in=1&b=2";
  struct Case {
    const char* name;
    std::string message, written;
  };
  // The NUL case passes its length of 5 because the string would otherwise end at the NUL. The C1
  // literal is split so that the 2 is not read as part of the hex escape. U+00A0, just past the C1
  // range, stays as it is, and so does a backslash already in the text, which is not doubled.
  const Case cases[] = {
      {"a query name with a line feed",
       "login window navigation: " + garmin::navigation_log_text(forged_query),
       "login window navigation: https://sso.example/portal?x\\n[2026-03-01][06:00:00]"
       "[korvane_lib][INFO] signed in=*&b=*"},
      {"carriage return, tab", "a\rb\tc", "a\\rb\\tc"},
      {"escape sequences", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"NUL, BEL, DEL", std::string("a\0b\x07\x7f", 5), "a\\x00b\\x07\\x7f"},
      {"C1 controls",
       "\xc2\x85 \xc2\x9b"
       "2J",
       "\\u0085 \\u009b2J"},
      {"printable UTF-8 and backslashes", "Zo\xc3\xab \xc2\xa0 \xe6\x97\xa5 C:\\n",
       "Zo\xc3\xab \xc2\xa0 \xe6\x97\xa5 C:\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatted(spdlog::level::info, "korvane_lib::auth", c.message, when),
              "[2026-03-01][06:00:00][korvane_lib::auth][INFO] " + c.written + "\n");
  }
}

TEST(LogSetup, CreatesTheFolderWithItsAncestorsOrFails) {
  TempDir home;
  ASSERT_TRUE(setup_logging(home.path()));
  spdlog::info("hello");
  garmin::module_logger(garmin::kLogSession)->warn("refresh refused");
  // Read while the default logger is still installed, so both lines must reach the file without
  // waiting for it to be closed.
  const std::string text = read(home / ".local/state/app.korvane.desktop/Korvane.log");
  EXPECT_NE(text.find("][korvane_lib][INFO] hello\n"), std::string::npos) << text;
  EXPECT_NE(text.find("][korvane_lib::session][WARN] refresh refused\n"), std::string::npos)
      << text;
  // A logger without sinks takes over, so later default logging does not go to the file in this
  // temporary home.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("", spdlog::sinks_init_list{}));

  TempDir blocked;
  // A regular file in place of an ancestor folder makes creation fail whatever the user's
  // permissions are.
  std::ofstream(blocked / ".local") << "a file where the folder should be";
  auto failed = setup_logging(blocked.path());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("cannot create the log folder"), std::string::npos);
}

}  // namespace
}  // namespace korvane::app::log
