/*
 * Measures a process tree's memory from /proc in two ways. One sums VmRSS per process, sorting
 * descendants into web and network by name. The other gathers physical frame numbers into one list
 * per part and one for the whole tree, then counts the distinct ones. Each tree call takes its own
 * process snapshot, and a process gone before it is read adds nothing.
 */
#include "process_memory.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/process_table.h"

namespace korvane::bench {
namespace {

// Both prefixes are 15 characters long, the length to which Linux cuts a process's comm name; a
// longer prefix would never match a cut name.
bool is_web(const std::string& name) { return name.rfind("WebKitWebProces", 0) == 0; }
bool is_network(const std::string& name) { return name.rfind("WebKitNetworkPr", 0) == 0; }

// Frame numbers of the pages `pid` has present; false when the kernel hid
// them (no root).
bool present_frames(pid_t pid, std::vector<uint64_t>& out) {
  std::ifstream maps(fmt::format("/proc/{}/maps", pid));
  const int fd = open(fmt::format("/proc/{}/pagemap", pid).c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || fd < 0) {
    if (fd >= 0) close(fd);
    return true;  // gone meanwhile
  }
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  constexpr uint64_t kPresent = 1ULL << 63;
  constexpr uint64_t kFrame = (1ULL << 55) - 1;
  // With 4 KiB pages one chunk covers 64 MiB of address space, so large mappings take several
  // reads.
  std::vector<uint64_t> chunk(16384);
  bool hidden = false;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    // Reservations without access (the JavaScript heap's cages) have no pages.
    if (perms.rfind("---", 0) == 0) continue;
    if (line.find("[vsyscall]") != std::string::npos) continue;
    const size_t dash = range.find('-');
    uint64_t first = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16) / page;
    const uint64_t end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16) / page;
    while (first < end) {
      const uint64_t n = std::min<uint64_t>(chunk.size(), end - first);
      // pagemap holds one 8-byte entry per virtual page: with 4 KiB pages, address 0x7000 is page
      // 7, at offset 56.
      const ssize_t got = pread(fd, chunk.data(), n * 8, static_cast<off_t>(first * 8));
      if (got <= 0) break;
      for (ssize_t i = 0; i < got / 8; ++i) {
        // Must come before the mask: for a swapped-out page the low bits describe swap, not a
        // frame.
        if ((chunk[i] & kPresent) == 0) continue;
        const uint64_t frame = chunk[i] & kFrame;
        if (frame == 0) hidden = true;
        out.push_back(frame);
      }
      first += static_cast<uint64_t>(got / 8);
    }
  }
  close(fd);
  return !hidden;
}

// Reorders the caller's list, since unique drops only neighbouring duplicates. With 4 KiB pages,
// {7, 3, 7} gives two frames, 8 KiB.
long unique_kib(std::vector<uint64_t>& frames) {
  std::sort(frames.begin(), frames.end());
  const auto n = std::unique(frames.begin(), frames.end()) - frames.begin();
  return static_cast<long>(n) * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

long rss_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

TreeRss tree_rss_parts(pid_t pid) {
  const testing::ProcessTable processes = testing::read_process_table();
  TreeRss out;
  out.program = rss_kib(pid);
  for (const pid_t p : testing::descendants(processes, pid)) {
    const std::string& name = processes.at(p).name;
    // Descendants matching neither name are left out here, while tree_pages counts them as other.
    if (is_web(name)) out.web += rss_kib(p);
    if (is_network(name)) out.network += rss_kib(p);
  }
  return out;
}

long tree_rss_kib(pid_t pid, bool network) {
  const TreeRss parts = tree_rss_parts(pid);
  return parts.program + parts.web + (network ? parts.network : 0);
}

TreePages tree_pages(pid_t pid) {
  const testing::ProcessTable processes = testing::read_process_table();
  std::vector<pid_t> tree = testing::descendants(processes, pid);
  tree.insert(tree.begin(), pid);
  TreePages out;
  out.ok = true;
  std::vector<uint64_t> all, program, web, network, other;
  for (const pid_t p : tree) {
    const auto found = processes.find(p);
    const std::string name = found == processes.end() ? "" : found->second.name;
    std::vector<uint64_t>& part = p == pid           ? program
                                  : is_web(name)     ? web
                                  : is_network(name) ? network
                                                     : other;
    // Several processes may share one part, so this marks where the current one's frames begin;
    // copying the whole part would repeat earlier ones.
    const size_t from = part.size();
    // The call stands left of && so that frames are still collected after an earlier process
    // failed.
    out.ok = present_frames(p, part) && out.ok;
    all.insert(all.end(), part.begin() + static_cast<std::ptrdiff_t>(from), part.end());
    ++out.processes;
  }
  out.total = unique_kib(all);
  out.program = unique_kib(program);
  out.web = unique_kib(web);
  out.network = unique_kib(network);
  out.other = unique_kib(other);
  return out;
}

}  // namespace korvane::bench
