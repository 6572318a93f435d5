// Fatal start-up failures: the text on standard error, then the process
// ends at once with status 1 (no window has opened). Any thread.
#pragma once

#include <string_view>

namespace korvane::app {

[[noreturn]] void fatal(std::string_view text);

}  // namespace korvane::app
