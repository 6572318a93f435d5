/*
 * Adds up VmRSS figures by scanning /proc once per call and matching each process's parent pid and
 * name; tree_rss_kib only sums the parts that tree_rss_parts collects, and both rely on rss_kib
 * for each single figure.
 */
#include "process_memory.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::bench {

long rss_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the padding after the six-character label and stops at the unit, so "VmRSS:
    // 2048 kB" gives 2048.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

TreeRss tree_rss_parts(pid_t pid) {
  TreeRss out;
  out.program = rss_kib(pid);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that exits during the scan leaves the text empty, so the parenthesis check below
    // skips it.
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t open = text.find('(');
    // The name may itself contain parentheses, so the last one ends it: "7 (a) b) S 3" gives the
    // name "a) b", state S and parent 3.
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // The kernel keeps 15 characters of the name.
    const std::string comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != pid) continue;
    if (comm.rfind("WebKitWebProces", 0) == 0) out.web += rss_kib(std::stoi(name));
    if (comm.rfind("WebKitNetworkPr", 0) == 0) out.network += rss_kib(std::stoi(name));
  }
  return out;
}

long tree_rss_kib(pid_t pid, bool network) {
  const TreeRss parts = tree_rss_parts(pid);
  return parts.program + parts.web + (network ? parts.network : 0);
}

}  // namespace korvane::bench
