/*
 * Turns on the sandbox of a web context and connects a handler that cancels each download the
 * context starts and logs where it came from.
 */
#include "platform/shell/web_context_guard.h"

#include <spdlog/spdlog.h>

#include <string>

namespace korvane::platform {
namespace {

std::string request_host(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return "an unknown host";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "an unknown host";
  const char* host = g_uri_get_host(parsed);
  // An address without a host is named by its scheme, so data:text/plain,hi gives "data". The text
  // is copied before g_uri_unref frees the memory that host points into.
  std::string text = host != nullptr && *host != '\0' ? host : g_uri_get_scheme(parsed);
  g_uri_unref(parsed);
  return text;
}

// No page of the application downloads: nothing reaches the disk.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const std::string host = request_host(download);
  webkit_download_cancel(download);
  spdlog::warn("refused a download from {}", host);
}

}  // namespace

void guard_web_context(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace korvane::platform
