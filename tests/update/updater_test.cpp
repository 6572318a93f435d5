// The updater against a loopback HTTPS update server: the check, and the
// install with every signature, download and archive fault leaving the old
// files byte for byte.
#include "app/update/updater.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>

#include "app/update/install.h"
#include "app/update_commands.h"
#include "fixtures/temp_dir.h"
#include "platform/curl_http_client.h"
#include "update/installation.h"
#include "update/signing.h"
#include "update/tgz.h"
#include "update/update_server.h"

namespace korvane::update {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::kNewExecutable;
using testing::kNewModule;
using testing::kOldExecutable;
using testing::kOldModule;
using testing::read_bytes;
using testing::TarEntry;

constexpr char kManifestPath[] = "/trevalo/latest.json";
constexpr char kArchivePath[] = "/releases/korvane-0.3.0-linux-x86_64.tar.gz";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets its own server, signing key and folder with the old pair, so nothing carries
// over. A test publishes something, runs an Updater and compares the result and the files.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_old_installation(exe_dir_); }

  // Returns a copy that a test may alter before it builds its Updater. The running version is
  // 0.2.1, so the default offer of 0.3.0 is newer.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = server_.base_url() + kManifestPath;
    s.pubkey = key_.public_key_base64();
    s.current_version = "0.2.1";
    s.exe_dir = exe_dir_;
    s.check_timeout = std::chrono::seconds(10);
    s.download_timeout = std::chrono::seconds(10);
    return s;
  }

  // The server's certificate comes from a test CA, so without that CA file the client would refuse
  // the connection.
  Updater updater(const UpdaterSettings& s) const {
    return Updater(std::make_shared<platform::CurlHttpClient>(
                       garmin::HttpClientOptions{std::chrono::seconds(10), server_.ca_file()}),
                   s);
  }

  std::string archive_url() const { return server_.base_url() + kArchivePath; }

  // Serves `manifest` at the endpoint.
  void serve_manifest(const Json& manifest) {
    server_.serve(kManifestPath, 200, manifest.dump(), "application/json");
  }

  // Serves `archive` and a manifest offering 0.3.0 with `signature`.
  void publish(const std::string& archive, const std::string& signature,
               const std::string& version = "0.3.0") {
    server_.serve(kArchivePath, 200, archive);
    // The macOS entry has a useless URL and signature, so an updater that picked the wrong
    // platform could not install.
    serve_manifest(Json{{"version", version},
                        {"notes", "Faster sync"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms",
                         {{"linux-x86_64-tar", {{"url", archive_url()}, {"signature", signature}}},
                          {"darwin-aarch64-app", {{"url", "https://x/y"}, {"signature", "z"}}}}}});
  }

  // Publishes the new pair, properly signed.
  std::string publish_valid() {
    // The signature covers the compressed bytes as served, so the archive is built once and that
    // same string is signed and published.
    std::string archive = testing::update_tgz(kNewExecutable, kNewModule);
    publish(archive, key_.sign_base64(archive));
    return archive;
  }

  // Comparing names as well as bytes catches leftovers: a temporary file beside the programs or a
  // staging folder beside app fails the test even with the old files intact.
  void expect_old_files() const {
    EXPECT_EQ(read_bytes(exe_dir_ / "korvane"), kOldExecutable);
    EXPECT_EQ(read_bytes(exe_dir_ / "libkorvane-desktop.so"), kOldModule);
    EXPECT_EQ(testing::names_in(exe_dir_),
              (std::set<std::string>{"korvane", "libkorvane-desktop.so"}));
    EXPECT_EQ(testing::names_in(root_.path()), std::set<std::string>{"app"});
  }

  testing::UpdateServer server_;
  testing::MinisignKeyPair key_;
  testing::TempDir root_;
  // Built from root_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path exe_dir_ = root_ / "app";
};

TEST_F(UpdaterTest, OffersANewerVersionFromTheManifest) {
  publish_valid();
  auto u = updater(settings());
  // The result has two levels: an error when the manifest cannot be used, an empty optional when
  // nothing newer is offered, and otherwise the offer, hence the double dereference below.
  auto offer = u.check();
  ASSERT_TRUE(offer) << offer.error().message;
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ(offer_json(**offer),
            R"({"version":"0.3.0","currentVersion":"0.2.1","notes":"Faster sync",)"
            R"("pubDate":"2026-12-01T10:00:00Z"})");
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, kManifestPath);
  EXPECT_EQ(log[0].accept, "application/json");

  // The same updater sees the new manifest, so a check asks the server again. No key made this
  // signature, yet the update is offered: check() does not verify it. Missing notes and date
  // become null.
  serve_manifest(Json{{"version", "0.3.1"}, {"url", archive_url()}, {"signature", "c2ln"}});
  auto bare = u.check();
  ASSERT_TRUE(bare && bare->has_value());
  EXPECT_EQ(offer_json(**bare),
            R"({"version":"0.3.1","currentVersion":"0.2.1","notes":null,"pubDate":null})");
}

TEST_F(UpdaterTest, ReadsEveryManifestForm) {
  const std::string url = "https://127.0.0.1:1/a.tar.gz";
  const Json entry = {{"url", url}, {"signature", "c2ln"}};
  struct Case {
    const char* what;
    Json manifest;
    bool offered;
  };
  // The version decides first: the 0.2.1-rc.1 case has no URL or signature and still gives no
  // offer instead of an error. Versions compare by number, since as text 0.10.0 would sort before
  // 0.2.1. A pre-release sorts below its own release, so 0.3.0-beta.1 is above 0.2.1 but
  // 0.2.1-rc.1 is not. The linux-x86_64 entry is used when linux-x86_64-tar is absent.
  const Case cases[] = {
      {"top-level url and signature",
       {{"version", "0.3.0"}, {"url", url}, {"signature", "c2ln"}},
       true},
      {"fallback target", {{"version", "0.3.0"}, {"platforms", {{"linux-x86_64", entry}}}}, true},
      {"pre-release of a newer version",
       {{"version", "0.3.0-beta.1"}, {"platforms", {{"linux-x86_64-tar", entry}}}},
       true},
      {"0.10.0 is newer than 0.2.1",
       {{"version", "0.10.0"}, {"platforms", {{"linux-x86_64-tar", entry}}}},
       true},
      {"same version", {{"version", "0.2.1"}, {"platforms", {{"linux-x86_64-tar", entry}}}}, false},
      {"older version", {{"version", "0.2.0"}, {"url", url}, {"signature", "c2ln"}}, false},
      {"pre-release of the running version", {{"version", "0.2.1-rc.1"}}, false},
      {"null notes and date",
       {{"version", "0.3.0"},
        {"notes", nullptr},
        {"pub_date", nullptr},
        {"url", url},
        {"signature", "c2ln"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve_manifest(c.manifest);
    auto offer = updater(settings()).check();
    ASSERT_TRUE(offer) << offer.error().message;
    EXPECT_EQ(offer->has_value(), c.offered);
  }
}

TEST_F(UpdaterTest, AManifestThatCannotBeReadIsAnError) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Json https_entry = {{"url", "https://h/a"}, {"signature", "s"}};
  // Where the version is readable it is 0.3.0, newer than the running one, so the check cannot end
  // early with no update and has to reach the broken field. A version of the wrong type, such as
  // the number 3, is reported like a missing one.
  const Case cases[] = {
      {"<html>oops</html>", "not JSON"},
      {"", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"notes":"x"})", "no \"version\""},
      {R"({"version":3})", "no \"version\""},
      {R"({"version":"v0.3.0","url":"https://h/a","signature":"s"})", "not a semantic version"},
      {R"({"version":"0.3.0","notes":5,"url":"https://h/a","signature":"s"})", "\"notes\""},
      {R"({"version":"0.3.0","pub_date":{},"url":"https://h/a","signature":"s"})", "\"pub_date\""},
      {Json{{"version", "0.3.0"}, {"platforms", {{"darwin-aarch64", https_entry}}}}.dump(),
       "no platform \"linux-x86_64-tar\""},
      {R"({"version":"0.3.0","platforms":[]})", "\"platforms\" is not an object"},
      {R"({"version":"0.3.0","url":"https://h/a"})", "no \"signature\""},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64-tar":{"signature":"s"}}})", "no \"url\""},
      {R"({"version":"0.3.0","url":"http://h/a","signature":"s"})", "not https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server_.serve(kManifestPath, 200, c.body, "application/json");
    auto offer = updater(settings()).check();
    ASSERT_FALSE(offer);
    EXPECT_TRUE(contains(offer.error().message, c.error)) << offer.error().message;
  }
}

TEST_F(UpdaterTest, Status204IsNoUpdateAndOtherFailuresAreErrors) {
  server_.serve(kManifestPath, 204, "");
  auto none = updater(settings()).check();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());

  // A redirect counts as a failure too, reported with its own status. The body {} is a JSON
  // object, so the expected error shows that the status is judged before the body.
  for (int status : {500, 404, 302}) {
    server_.serve(kManifestPath, status, "{}", "application/json");
    auto failed = updater(settings()).check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "the update server answered HTTP " + std::to_string(status));
  }

  UpdaterSettings big = settings();
  big.max_manifest_bytes = 100;
  // The notes alone are 500 bytes against a limit of 100. The manifest also lacks a URL, but the
  // size error comes first.
  serve_manifest(Json{{"version", "0.3.0"}, {"notes", std::string(500, 'n')}});
  auto too_large = updater(big).check();
  ASSERT_FALSE(too_large);
  EXPECT_TRUE(contains(too_large.error().message, "larger than 100 bytes"));
}

TEST_F(UpdaterTest, AnHttpEndpointIsRefusedWithoutARequest) {
  publish_valid();
  UpdaterSettings s = settings();
  s.endpoint = "http://127.0.0.1:" + std::to_string(server_.port()) + kManifestPath;
  auto u = updater(s);
  auto offer = u.check();
  ASSERT_FALSE(offer);
  EXPECT_TRUE(contains(offer.error().message, "not an https URL"));
  // The failed check left no offer, so install() has to check for itself and meets the same
  // refusal.
  auto install = u.install("0.3.0");
  ASSERT_FALSE(install);
  EXPECT_TRUE(server_.requests().empty());
  expect_old_files();
}

TEST_F(UpdaterTest, InstallsASignedUpdate) {
  publish_valid();
  auto u = updater(settings());
  auto offer = u.check();
  ASSERT_TRUE(offer && offer->has_value());
  auto r = u.install("0.3.0");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_bytes(exe_dir_ / "korvane"), kNewExecutable);
  EXPECT_EQ(read_bytes(exe_dir_ / "libkorvane-desktop.so"), kNewModule);
  // update_tgz() packs the files as 0644 and 0600, so 0755 on both shows that the installer sets
  // the mode itself instead of taking it from the archive.
  EXPECT_EQ(testing::mode_of(exe_dir_ / "korvane"), 0755u);
  EXPECT_EQ(testing::mode_of(exe_dir_ / "libkorvane-desktop.so"), 0755u);
  EXPECT_EQ(testing::names_in(exe_dir_),
            (std::set<std::string>{"korvane", "libkorvane-desktop.so"}));
  EXPECT_EQ(testing::run_program(exe_dir_), "0.3.0\n");
  auto log = server_.requests();
  // Two requests, not three: install() used the offer kept from check() and went straight to the
  // archive.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].path, kArchivePath);
  EXPECT_EQ(log[1].accept, "application/octet-stream");
}

TEST_F(UpdaterTest, InstallWithoutAnEarlierCheckChecksFirstAndNeedsTheOfferedVersion) {
  publish_valid();
  // The manifest offers 0.3.0. A caller that names another version gets an error, not the offered
  // version in its place.
  auto wrong = updater(settings()).install("0.4.0");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(contains(wrong.error().message, "not offered"));
  expect_old_files();
  auto r = updater(settings()).install("0.3.0");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testing::run_program(exe_dir_), "0.3.0\n");
}

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  // For "one\ntwo\n" start goes 0, 4, 8; 8 is the size, so the loop ends with two lines and no
  // empty third. Every line, the last included, must end in a newline.
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    lines.push_back(file.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The signature file `file` with line `index` (0-based) replaced.
std::string with_line(const std::string& file, size_t index, const std::string& line) {
  std::vector<std::string> lines = lines_of(file);
  lines.at(index) = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(UpdaterTest, ABadSignatureInstallsNothing) {
  const std::string archive = testing::update_tgz(kNewExecutable, kNewModule);
  const std::string good = key_.sign(archive);
  testing::MinisignKeyPair other;
  const std::string by_other = other.sign(archive);
  // The other key's signature under our key id: only Ed25519 can tell.
  const std::string good_line = testing::unbase64(lines_of(good)[1]);
  std::string forged = testing::unbase64(lines_of(by_other)[1]);
  // The decoded line holds 2 bytes of algorithm, 8 bytes of key id and 64 bytes of signature.
  // Bytes 2 to 9 become our key id, while the other key's signature behind them stays.
  forged.replace(2, 8, good_line.substr(2, 8));
  std::string other_key_id = good_line;
  // Byte 5 lies within the key id, so one flipped bit makes the ids differ while the algorithm and
  // the signature stay right.
  other_key_id[5] ^= 0x01;

  struct Case {
    const char* what;
    std::string signature;  // Base64 text in the manifest
    std::string pubkey;     // the setting
    std::string served;     // the archive served
    std::string error;
  };
  const std::string pub = key_.public_key_base64();
  // The key ids are compared before the signature, so a plain wrong key is reported as differing
  // ids. The tampered case keeps the signature of the original archive but serves another one. The
  // legacy signature is correct and is refused for its form alone. Changing the trusted comment
  // leaves the archive's signature valid, and only the second signature fails.
  const Case cases[] = {
      {"wrong key", testing::base64(by_other), pub, archive, "key ids differ"},
      {"wrong key under our key id",
       testing::base64(with_line(by_other, 1, testing::base64(forged))), pub, archive,
       "signature is not valid"},
      {"tampered archive", testing::base64(good), pub,
       testing::update_tgz(kNewExecutable + "# changed\n", kNewModule), "signature is not valid"},
      {"legacy signature", key_.sign_base64(archive, /*legacy=*/true), pub, archive, "legacy"},
      {"bad Base64", "not Base64 at all!", pub, archive, "signature is not Base64"},
      {"bad Base64 inside", testing::base64(with_line(good, 1, "RUR%%%")), pub, archive,
       "signature line cannot be read"},
      {"truncated signature file", testing::base64(good.substr(0, good.find("trusted"))), pub,
       archive, "not a minisign signature file"},
      {"wrong key id", testing::base64(with_line(good, 1, testing::base64(other_key_id))), pub,
       archive, "key ids differ"},
      {"trusted comment changed",
       testing::base64(with_line(good, 2, "trusted comment: timestamp:1\tfile:other.tar.gz")), pub,
       archive, "trusted comment is not valid"},
      {"public key not Base64", testing::base64(good), "RWQ***", archive,
       "public key is not Base64"},
      {"public key of another form", testing::base64(good),
       testing::base64("untrusted comment: x\n"), archive, "not a minisign public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.served, c.signature);
    UpdaterSettings s = settings();
    s.pubkey = c.pubkey;
    auto r = updater(s).install("0.3.0");
    ASSERT_FALSE(r);
    EXPECT_TRUE(contains(r.error().message, c.error)) << r.error().message;
    expect_old_files();
  }
}

TEST_F(UpdaterTest, AFailedDownloadInstallsNothing) {
  publish_valid();
  server_.serve(kArchivePath, 404, "");
  auto missing = updater(settings()).install("0.3.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "the update download answered HTTP 404");
  expect_old_files();

  // Restores the 200 reply for the archive. The limit below is for the archive, not the manifest,
  // so the check still passes.
  publish_valid();
  UpdaterSettings small = settings();
  small.max_archive_bytes = 64;
  auto too_large = updater(small).install("0.3.0");
  ASSERT_FALSE(too_large);
  EXPECT_TRUE(contains(too_large.error().message, "larger than 64 bytes"));
  expect_old_files();
}

TEST_F(UpdaterTest, AnUnsafeArchiveInstallsNothing) {
  const TarEntry exe = TarEntry::file("korvane", kNewExecutable);
  const TarEntry module = TarEntry::file("libkorvane-desktop.so", kNewModule);
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
    std::string error;
    bool gzip = true;
  };
  // The archive must hold exactly two names, each once, as regular files with no folder part; even
  // ./korvane is refused. An extra entry fails the install although both needed files are present.
  // The oversized module has 5000 bytes against the limit of 4096 set in the loop.
  const Case cases[] = {
      {"a symbolic link",
       {exe, TarEntry::symlink("libkorvane-desktop.so", "/etc/passwd")},
       "not a regular file"},
      {"a hard link",
       {exe, TarEntry::hardlink("libkorvane-desktop.so", "korvane")},
       "not a regular file"},
      {"a folder", {TarEntry::folder("app"), exe, module}, "not a regular file"},
      {"a FIFO", {exe, module, TarEntry::fifo("korvane.fifo")}, "not a regular file"},
      {"a name with ..", {TarEntry::file("../korvane", kNewExecutable), module}, "folder part"},
      {"the name ..", {TarEntry::file("..", kNewExecutable), exe, module}, "folder part"},
      {"an absolute name",
       {TarEntry::file("/tmp/korvane", kNewExecutable), exe, module},
       "folder part"},
      {"a folder part", {TarEntry::file("bin/korvane", kNewExecutable), module}, "folder part"},
      {"a ./ name", {TarEntry::file("./korvane", kNewExecutable), module}, "folder part"},
      {"a third file",
       {exe, module, TarEntry::file("README", "hello")},
       "unexpected entry: README"},
      {"a repeated file", {exe, module, exe}, "unexpected entry: korvane"},
      {"the module missing", {exe}, "must hold both"},
      {"an oversized entry",
       {exe, TarEntry::file("libkorvane-desktop.so", std::string(5000, 'm'))},
       "larger than 4096 bytes"},
      {"not gzip-compressed", {exe, module}, "not gzip", /*gzip=*/false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = testing::make_tar(c.entries, c.gzip);
    // Signed with the right key, so verification passes and the refusal has to come from reading
    // the archive.
    publish(archive, key_.sign_base64(archive));
    UpdaterSettings s = settings();
    s.max_entry_bytes = 4096;
    auto r = updater(s).install("0.3.0");
    ASSERT_FALSE(r);
    EXPECT_TRUE(contains(r.error().message, c.error)) << r.error().message;
    expect_old_files();
  }

  // This text has a valid signature too, so it gets past verification and fails when it is opened
  // as an archive.
  const std::string garbage = "this is not an archive";
  publish(garbage, key_.sign_base64(garbage));
  auto r = updater(settings()).install("0.3.0");
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error().message, "cannot be read")) << r.error().message;
  expect_old_files();
}

// Runs `body` in a child process as a user without write permission on the
// installation (nobody, when the tests run as root, since root writes
// anywhere); returns the child's message and whether it exited 0.
std::pair<std::string, bool> as_unprivileged_user(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return {"pipe failed", false};
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // The order matters: the groups go first, because after setuid() the process no longer has the
    // right to change them. The last geteuid() confirms that root is gone. When the tests do not
    // run as root, all this is skipped and the body runs as the current user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 ||
                           geteuid() == 0)) {
      const char m[] = "cannot drop root";
      (void)!write(out[1], m, sizeof m - 1);
      _exit(2);
    }
    std::string message = body();
    (void)!write(out[1], message.data(), message.size());
    // Returning instead would run the rest of the test a second time, in the child, on folders the
    // parent still uses.
    _exit(message.empty() ? 0 : 1);
  }
  // The parent's own write end must be closed, or read() would never report the end of the output.
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child with more text than the pipe holds would block
  // in write() and never exit.
  waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

TEST_F(UpdaterTest, AFolderWithoutWritePermissionFailsClearlyAndChangesNothing) {
  std::string archive = publish_valid();
  // Others may enter the folders; nobody but the owner may write them.
  fs::permissions(root_.path(), static_cast<fs::perms>(0755));
  fs::permissions(exe_dir_, static_cast<fs::perms>(0555));
  UpdaterSettings s = settings();
  // The server keeps answering from the parent's threads, since fork() copies only the calling
  // thread; the child reaches it over loopback.
  auto [message, ok] = as_unprivileged_user([&] {
    auto u = updater(s);
    auto r = u.install("0.3.0");
    // An empty string reports an unexpected success: the child exits 0, ok becomes true and the
    // test fails below.
    if (r) return std::string();
    // The file step refuses on its own as well, past the up-front check.
    auto direct = install_update_files(s.exe_dir, UpdateFiles{kNewExecutable, kNewModule});
    if (direct) return std::string();
    return r.error().message + "\n" + direct.error().message;
  });
  // Write permission comes back before the checks, so the temporary folder can be emptied even
  // when a check fails.
  fs::permissions(exe_dir_, static_cast<fs::perms>(0755));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(contains(message, "Korvane cannot update itself in " + exe_dir_.string())) << message;
  EXPECT_TRUE(contains(message, "not writable for this user")) << message;
  // A child that could not drop root also exits with a failure, so ok alone would not tell the two
  // apart.
  EXPECT_EQ(message.find("cannot drop root"), std::string::npos);
  expect_old_files();
}

// The shell's two updater commands: answered on a worker thread with the
// offer's JSON form, null for an install, a text for any failure.
TEST_F(UpdaterTest, TheShellCommandsReplyWithTheOfferAndTheInstall) {
  publish_valid();
  auto handler = app::make_updater_handler(
      std::make_shared<Updater>(
          std::make_shared<platform::CurlHttpClient>(
              garmin::HttpClientOptions{std::chrono::seconds(10), server_.ca_file()}),
          settings()),
      app::make_pools());
  auto call = [&](const std::string& cmd, Json args) {
    // The reply function shares ownership of the promise, so the promise stays alive for a reply
    // that comes from another thread.
    auto done = std::make_shared<std::promise<app::IpcReply>>();
    app::IpcCall c{.cmd = cmd,
                   .args = nlohmann::json::parse(args.dump()),
                   .reply = [done](app::IpcReply r) { done->set_value(std::move(r)); }};
    EXPECT_TRUE(handler(c));
    auto future = done->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  };
  app::IpcReply offer = call("shell:updater_check", Json::object());
  ASSERT_TRUE(offer.ok) << offer.json;
  EXPECT_EQ(Json::parse(offer.json)["version"], "0.3.0");
  EXPECT_EQ(Json::parse(offer.json)["currentVersion"], "0.2.1");
  // Without a version the command fails, with a JSON string as the reason, and installs nothing.
  app::IpcReply no_version = call("shell:updater_install", Json::object());
  EXPECT_FALSE(no_version.ok);
  EXPECT_TRUE(Json::parse(no_version.json).is_string());
  expect_old_files();
  app::IpcReply installed = call("shell:updater_install", Json{{"version", "0.3.0"}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(read_bytes(exe_dir_ / "korvane"), kNewExecutable);
  // The handler returns false for a command that is not its own. The reply is left empty here, so
  // the handler must not try to answer.
  app::IpcCall other{.cmd = "shell:app_version", .args = nlohmann::json::object(), .reply = {}};
  EXPECT_FALSE(handler(other));
}

}  // namespace
}  // namespace korvane::update
