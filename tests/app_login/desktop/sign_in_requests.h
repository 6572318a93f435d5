// The desktop test program's handle on the sign-in window: the window tests
// read and drive its page through WebKit's own API (WebDriver automates one
// web context only, and the sign-in window has a context of its own), and
// close it as a user would. The shipped module has none of this.
//
// Requests (one JSON object each, answered through `answer`):
//   {"id", "login_js": body}   runs `body` as an async function in the
//                              sign-in page: {"id", "ok", "value"|"error"};
//                              the page's console goes to stdout from then on
//   {"id", "login_window": true}  {"id", "ok", "count", "title", "uri"}:
//                              how many sign-in windows are open, and the
//                              first one's title and page address
//   {"id", "login_close": true}   closes the sign-in window as its close
//                              button does: {"id", "ok", "closed"}
//
// Threads: the GTK main thread only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

namespace korvane::testing {

// The answer {"id", "ok", "value"|"error"} to a finished
// webkit_web_view_call_async_javascript_function on the view `source`.
nlohmann::json script_answer(GObject* source, GAsyncResult* result, int64_t id);

// True when `request` is one of the requests above (answered now or later).
bool handle_sign_in_request(const nlohmann::json& request,
                            const std::function<void(const nlohmann::json&)>& answer);

}  // namespace korvane::testing
