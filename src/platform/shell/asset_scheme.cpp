// The korvane:// scheme: every request of the main view for the
// application's own files, answered from the embedded asset table.
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include "platform/shell/asset_table.h"
#include "platform/shell/shell_impl.h"

namespace korvane::platform {
namespace {

constexpr const char* kScheme = "korvane";

// Holds a view, not a copy: the asset table must outlive the web context. The struct itself
// belongs to WebKit, which deletes it through the callback given at registration.
struct SchemeData {
  std::span<const app::Asset> assets;
};

// Sends the one reply a request gets. Error replies pass through here as well, so they carry the
// same security headers as the files.
void finish(WebKitURISchemeRequest* request, int status, const char* reason,
            std::string_view content_type, std::string body) {
  const gsize size = body.size();
  // WebKit may read the stream after this function has returned and `body` is gone, so the bytes
  // own a copy. An empty body gives a null pointer with size 0, which GLib accepts.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  // With headers set, WebKit takes the type from them, so it goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  // Tells WebKit to keep to the declared type instead of guessing one from the content.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only our references; WebKit and the objects holding one another keep what they still
  // need.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Every path through here finishes the request exactly once: 404 for another origin or an unknown
// path, 500 for an asset that does not unpack, otherwise 200. Assets are unpacked anew for each
// request.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const app::Asset* asset = nullptr;
  if (is_app_url(uri) && path != nullptr) asset = find_asset(scheme->assets, path);
  if (asset == nullptr) {
    spdlog::debug("korvane:// has no {}", uri);
    finish(request, 404, "Not Found", "text/plain", "Not Found");
    return;
  }
  auto body = decompress_asset(*asset);
  if (!body) {
    spdlog::error("the embedded asset {} does not decompress", asset->path);
    finish(request, 500, "Internal Server Error", "text/plain", "Internal Server Error");
    return;
  }
  finish(request, 200, "OK", content_type_for(asset->path), std::move(*body));
}

}  // namespace

bool is_app_url(std::string_view uri) {
  constexpr std::string_view kOrigin = "korvane://localhost";
  if (!uri.starts_with(kOrigin)) return false;
  const std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/';
}

void register_asset_scheme(WebKitWebContext* context, std::span<const app::Asset> assets) {
  webkit_web_context_register_uri_scheme(
      context, kScheme, on_request, new SchemeData{assets},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of a secure scheme count as secure content, and the CORS setting below lets CORS
  // requests be made to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace korvane::platform
