#include "platform/shell/web_context_guard.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string_view>

namespace korvane::platform {
namespace {

std::string request_host(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return "an unknown host";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "an unknown host";
  const char* host = g_uri_get_host(parsed);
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

std::optional<std::string> web_sandbox_problem() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  if (bwrap == nullptr) {
    return std::string("the web view sandbox cannot start: bubblewrap (bwrap) is not installed");
  }
  // The namespaces WebKit asks bubblewrap for.
  const gchar* argv[] = {bwrap,
                         "--unshare-user-try",
                         "--unshare-pid",
                         "--unshare-ipc",
                         "--unshare-uts",
                         "--unshare-net",
                         "--ro-bind",
                         "/",
                         "/",
                         "--dev",
                         "/dev",
                         "--proc",
                         "/proc",
                         "true",
                         nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                   nullptr, nullptr, &err, &status, &error);
  g_free(bwrap);
  std::optional<std::string> problem;
  if (!spawned) {
    problem = fmt::format("the web view sandbox cannot start: {}",
                          error != nullptr ? error->message : "bwrap does not run");
    g_clear_error(&error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    // bwrap names the cause (no user namespaces, a limit reached).
    std::string text = err != nullptr ? err : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = fmt::format("bwrap ended with status {}", status);
    problem = fmt::format("the web view sandbox cannot start: {}", text);
  }
  g_free(err);
  return problem;
}

}  // namespace korvane::platform
