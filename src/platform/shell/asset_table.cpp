/*
 * Looks up embedded files by path, unpacks their Brotli data and derives a content type from the
 * file extension. The functions keep no state and can be used separately; a request goes through
 * them in that order. Lookup needs a table sorted by path in byte order.
 */
#include "platform/shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace korvane::platform {

// Only "/" is mapped to the index page; other paths must match exactly, leading slash included.
// The result points into the table.
const app::Asset* find_asset(std::span<const app::Asset> table, std::string_view path) {
  if (path == "/") path = "/index.html";
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const app::Asset& a, std::string_view p) { return a.path < p; });
  // The binary search gives the first entry not less than `path`, which may be a different file or
  // the end.
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress_asset(const app::Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const uint8_t* next_in = asset.data;
  size_t available_in = asset.size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 65536> chunk;
  // All input is supplied at once, so a request for more input means truncated data and ends the
  // loop. Output of 150000 bytes takes rounds of at most 65536 bytes, each appended before the
  // buffer is reused.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = chunk.data();
    size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left after a complete stream also count as failure, so a partial or padded asset is
  // never returned.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"}, {"map", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff2", "font/woff2"},      {"woff", "font/woff"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},          {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  };
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  // Makes "/LOGO.PNG" match "png". The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [extension, type] : kTypes) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace korvane::platform
