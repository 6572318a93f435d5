// UpdateError: why an update check, install or recovery failed, as the
// updater's own one-line text (it reaches the browser console, never a
// dialog). Plain value type.
#pragma once

#include <string>

namespace korvane::update {

struct UpdateError {
  std::string message;
};

}  // namespace korvane::update
