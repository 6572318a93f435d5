// Memory of a desktop process and the processes it started (the WebKit web
// and network processes, and what stands between them, such as the
// sandbox's launcher), read from /proc. Any thread; reads the file system.
#pragma once

#include <sys/types.h>

namespace korvane::bench {

// VmRSS of `pid` in KiB (0 when unreadable).
long rss_kib(pid_t pid);

// `pid` plus the WebKit web processes anywhere below it (sandboxed ones sit
// under bubblewrap) and, with `network`, its network process, in KiB (VmRSS,
// which counts a page shared by several processes in each of them).
long tree_rss_kib(pid_t pid, bool network = false);

// The same three parts apart: the program, its web processes, its network
// process, in KiB of VmRSS.
struct TreeRss {
  long program = 0;
  long web = 0;
  long network = 0;
  long total() const { return program + web + network; }
};
TreeRss tree_rss_parts(pid_t pid);

// The physical pages that `pid` and all its descendants have mapped, each
// page counted once however many of the processes map it (from
// /proc/PID/pagemap; needs root for the frame numbers), in KiB: the whole
// tree, and each part on its own (a page shared by two parts counts in
// both parts, once in the total). `ok` is false when the frame numbers
// could not be read.
struct TreePages {
  bool ok = false;
  long total = 0;
  long program = 0;
  long web = 0;
  long network = 0;
  long other = 0;
  int processes = 0;
};
TreePages tree_pages(pid_t pid);

}  // namespace korvane::bench
