// Resident memory of a desktop process and the WebKit helper processes it
// started (its direct children: the web processes and, when asked, the
// network process), read from /proc. Any thread; reads the file system.
#pragma once

#include <sys/types.h>

namespace korvane::bench {

// VmRSS of `pid` in KiB (0 when unreadable).
long rss_kib(pid_t pid);

// `pid` plus its WebKit web processes and, with `network`, its network
// process, in KiB.
long tree_rss_kib(pid_t pid, bool network = false);

// The same three parts apart: the program, its web processes, its network
// process, in KiB.
struct TreeRss {
  long program = 0;
  long web = 0;
  long network = 0;
  long total() const { return program + web + network; }
};
TreeRss tree_rss_parts(pid_t pid);

}  // namespace korvane::bench
