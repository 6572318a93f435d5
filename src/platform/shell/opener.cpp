/*
 * Filters URLs by scheme and hands the accepted ones to GIO, turning a refusal or a launch failure
 * into error text.
 */
#include "platform/shell/opener.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cctype>

namespace korvane::platform {

bool openable_url(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

Result<void, std::string> open_url(const std::string& url) {
  if (!openable_url(url)) return fmt::format("not allowed to open the URL {}", url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message belongs to the error object, so it is copied before g_clear_error frees it.
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fmt::format("cannot open {}: {}", url, text);
  }
  return {};
}

}  // namespace korvane::platform
