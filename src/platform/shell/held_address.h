// The held addresses of a web window (app::HeldAddresses): the shell's own
// test of an address, and the WebKit content rules that stop every frame
// from requesting one. The rules match a superset of what the test accepts,
// so an address the test holds is never requested. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "app/shell.h"

namespace korvane::platform {

// Whether `url` (as WebKit writes it) is held.
bool is_held(const app::HeldAddresses& held, std::string_view url);

// The content rule list (JSON text) that blocks held documents in every
// frame.
std::string held_content_rules(const app::HeldAddresses& held);

}  // namespace korvane::platform
