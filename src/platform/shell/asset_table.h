// Lookup in the embedded asset table: the file for a URL path, its bytes
// decompressed with brotli, and the content type its extension gives. No
// GTK; pure functions over the constant table; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config/app_config.h"

namespace korvane::platform {

// The entry for `path` ("/" means "/index.html"); none when the table has
// no such path. The table is sorted by path.
const app::Asset* find_asset(std::span<const app::Asset> table, std::string_view path);

// The file's bytes; none when they do not decompress.
std::optional<std::string> decompress_asset(const app::Asset& asset);

// "text/html", "text/javascript",
// "image/svg+xml", "font/woff2", ... by extension (case-insensitive);
// "application/octet-stream" for any other.
std::string_view content_type_for(std::string_view path);

// The Content-Security-Policy sent with every page: only the application's
// own scripts, styles (inline styles too), images, fonts, and data: images.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace korvane::platform
