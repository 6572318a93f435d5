#include "automation.h"

#include <webkit2/webkit2.h>

#include <string>

namespace korvane::testing {
namespace {

constexpr const char* kApplicationName = "korvane-desktop-test";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kApplicationName);
  webkit_application_info_set_version(info, 0, 2, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
  // The page's web process started before the session, without the
  // session's side in it: a new process for the main view brings it.
  auto* web_view = WEBKIT_WEB_VIEW(view);
  const char* current = webkit_web_view_get_uri(web_view);
  const std::string uri = current != nullptr ? current : "korvane://localhost/index.html";
  webkit_web_view_terminate_web_process(web_view);
  webkit_web_view_load_uri(web_view, uri.c_str());
}

}  // namespace

void hand_main_view_to_webdriver(void* main_view) {
  auto* view = WEBKIT_WEB_VIEW(main_view);
  g_signal_connect(webkit_web_view_get_context(view), "automation-started",
                   G_CALLBACK(on_automation_started), view);
}

}  // namespace korvane::testing
