// The opener: hands a URL to the desktop's default application (GIO), for
// http, https, mailto and tel only; anything else (file:, javascript:, a
// custom scheme) is refused. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "db/result.h"

namespace korvane::platform {

// Whether the opener takes `url`: its scheme (case-insensitive) is http,
// https, mailto or tel, and it holds no control character.
bool openable_url(std::string_view url);

// Launches the default handler; the refusal or GIO's error text.
Result<void, std::string> open_url(const std::string& url);

}  // namespace korvane::platform
