/*
 * Makes minisign keys and signatures by running the minisign program in a child process and
 * reading back the files it writes. The constructor makes the key pair in the object's own folder;
 * each sign() then writes the data to a new file there and returns the signature file's text. The
 * Base64 functions are separate and need no key.
 */
#include "update/signing.h"

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace korvane::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs minisign with `args` (stdin from /dev/null, output discarded); aborts
// unless it exits 0.
void minisign(std::vector<std::string> args) {
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    execvp("minisign", argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "minisign %s failed\n", args[1].c_str());
    std::abort();
  }
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The length macro counts a NUL: 3 bytes become 4 characters, so out starts with 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  // With no characters to ignore and no end pointer, a space or trailing text is an error.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    std::abort();
  out.resize(len);
  return out;
}

MinisignKeyPair::MinisignKeyPair() {
  // -W makes a key without a password, so minisign asks for nothing on its empty stdin.
  minisign({"-G", "-W", "-p", (dir_ / "k.pub").string(), "-s", (dir_ / "k.key").string()});
  public_file_ = read_file(dir_ / "k.pub");
}

std::string MinisignKeyPair::sign(std::string_view data, bool legacy,
                                  const std::string& trusted_comment) const {
  static int counter = 0;
  std::filesystem::path file = dir_ / ("data-" + std::to_string(counter++));
  // The temporary stream closes at the end of the statement, so the data is in the file before
  // minisign reads it.
  std::ofstream(file, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  std::filesystem::path sig = file.string() + ".minisig";
  std::vector<std::string> args = {"-S",         "-s",          (dir_ / "k.key").string(),
                                   "-m",         file.string(), "-x",
                                   sig.string(), "-t",          trusted_comment};
  if (legacy) args.push_back("-l");
  minisign(args);
  return read_file(sig);
}

}  // namespace korvane::testing
