// korvane_desktop_main: the entry of libkorvane-desktop.so, called by the
// program entry (src/main.cpp) on the main thread with the process's argc
// and argv. Resolves the executable once and runs the desktop application
// with its production settings; never returns.
#include <string>
#include <vector>

#include "app/connect/executable.h"
#include "desktop/run.h"

extern "C" __attribute__((visibility("default"))) int korvane_desktop_main(int argc, char** argv) {
  korvane::desktop::RunSettings settings;
  settings.argv.assign(argv, argv + argc);
  settings.executable = korvane::connect::resolve_executable();
  // The same program runs again on restart (the AppImage file for an
  // AppImage); resolved now, before an update may replace the file.
  if (settings.executable) settings.program = settings.executable.value();
  korvane::desktop::run(std::move(settings));
}
