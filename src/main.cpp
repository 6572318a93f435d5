// Program entry: exactly `--mcp-stdio` as the first argument selects the MCP
// face; anything else loads the desktop module from the executable's own
// folder and hands it the process (argc and argv).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "mcp/run.h"

namespace {

constexpr const char* kDesktopModule = "libkorvane-desktop.so";
constexpr const char* kDesktopEntry = "korvane_desktop_main";

// The folder of the running executable, from /proc/self/exe.
std::filesystem::path executable_folder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

int run_desktop(int argc, char** argv) {
  std::filesystem::path folder = executable_folder();
  if (folder.empty()) {
    std::fputs("korvane: cannot resolve the executable's folder from /proc/self/exe\n", stderr);
    return 1;
  }
  std::string module = (folder / kDesktopModule).string();
  if (access(module.c_str(), F_OK) != 0) {
    std::fprintf(stderr, "korvane: the desktop module is missing: %s\n", module.c_str());
    return 1;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "korvane: cannot load the desktop module %s (%s)\n", module.c_str(),
                 dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kDesktopEntry));
  if (entry == nullptr) {
    std::fprintf(stderr, "korvane: the desktop module %s has no entry %s\n", module.c_str(),
                 kDesktopEntry);
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--mcp-stdio") == 0) return korvane::mcp::run_mcp_stdio();
  return run_desktop(argc, argv);
}
