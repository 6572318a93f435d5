#include "platform/shell/web_navigation.h"

#include <spdlog/spdlog.h>

#include "base/private_folder.h"
#include "platform/shell/held_address.h"

namespace korvane::platform {
namespace {

// Bounds what a page can make the shell remember.
constexpr size_t kMaxHeldLoads = 64;

WebWindow* window_of(gpointer data) {
  auto* handle = static_cast<WebWindowHandle*>(data);
  auto it = handle->impl->web_windows.find(handle->label);
  return it == handle->impl->web_windows.end() ? nullptr : it->second.get();
}

std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* value =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return value != nullptr ? value : "";
}

// The address the main frame's current load last requested; empty when the
// view's main resource is still the previous load's.
std::string current_main_address(WebKitWebView* view, const WebWindow& window) {
  if (!window.main_resource_current) return "";
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  const char* uri = resource != nullptr ? webkit_web_resource_get_uri(resource) : nullptr;
  return uri != nullptr ? uri : "";
}

bool same_source(const app::Navigation& a, const app::Navigation& b) {
  return a.is_redirect == b.is_redirect && a.redirected_from == b.redirected_from &&
         a.committed_page == b.committed_page && a.referrer == b.referrer &&
         a.window_load == b.window_load;
}

// Lets a held address through to the content rules, remembering its
// navigation for load-failed.
void release_held(WebWindow& window, const app::Navigation& navigation) {
  if (window.held_loads.size() >= kMaxHeldLoads) window.held_loads.clear();
  auto [it, added] = window.held_loads.try_emplace(navigation.url, navigation);
  if (!added && !same_source(it->second, navigation)) {
    // Navigations of different sources to one address: load-failed cannot
    // tell which one the main frame's is, so it carries no source.
    app::Navigation without_source;
    without_source.url = navigation.url;
    it->second = std::move(without_source);
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebWindow* window = window_of(data);
  if (window == nullptr) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const char* view_uri = webkit_web_view_get_uri(view);
  app::Navigation navigation{.url = uri != nullptr ? uri : "",
                             .is_redirect = webkit_navigation_action_is_redirect(action) != 0,
                             .main_frame = false,
                             .redirected_from = {},
                             .committed_page = window->committed_page,
                             .referrer = referrer_of(request)};
  // The main frame's are the load the shell asked for and a redirect whose
  // target the view already shows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (navigation.is_redirect) {
      navigation.main_frame = view_uri != nullptr && navigation.url == view_uri;
      if (navigation.main_frame) {
        navigation.redirected_from = current_main_address(view, *window);
        navigation.window_load = window->own_load_current;
      }
    } else if (!window->own_load.empty() && navigation.url == window->own_load) {
      navigation.main_frame = true;
      window->own_load_decided = std::move(window->own_load);
      window->own_load.clear();
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !navigation.main_frame &&
      is_held(window->spec.held, navigation.url)) {
    // The content rules stop it in every frame; the main frame's comes back
    // through load-failed. Without the rules it is simply refused.
    if (!window->held_ready) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    release_held(*window, navigation);
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: the navigation is offered, then refused.
    if (window->spec.on_navigation) window->spec.on_navigation(navigation);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const auto verdict = window->spec.on_navigation ? window->spec.on_navigation(navigation)
                                                  : app::NavigationDecision::Allow;
  if (verdict == app::NavigationDecision::Deny) {
    webkit_policy_decision_ignore(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

// Only the main frame's failures arrive here: a held address it asked for
// is its navigation.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  WebWindow* window = window_of(data);
  if (window == nullptr || uri == nullptr) return FALSE;
  auto held = window->held_loads.find(std::string_view(uri));
  if (held == window->held_loads.end()) return FALSE;
  app::Navigation navigation = std::move(held->second);
  window->held_loads.erase(held);
  if (!window->spec.on_navigation) return FALSE;
  navigation.main_frame = true;
  // Denied: no error page either.
  return window->spec.on_navigation(navigation) == app::NavigationDecision::Deny ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  WebWindow* window = window_of(data);
  if (window == nullptr) return;
  if (event == WEBKIT_LOAD_STARTED) {
    // The main resource is the previous load's until the new one starts.
    window->main_resource_current = false;
    const char* uri = webkit_web_view_get_uri(view);
    window->own_load_current =
        !window->own_load_decided.empty() && uri != nullptr && window->own_load_decided == uri;
    window->own_load_decided.clear();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    window->committed_page = uri != nullptr ? uri : "";
  }
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                              gpointer data) {
  WebWindow* window = window_of(data);
  if (window != nullptr && resource == webkit_web_view_get_main_resource(view))
    window->main_resource_current = true;
}

struct HeldRulesJob {
  GtkShell::Impl* impl;
  std::string label;
  WebKitWebView* view;                // a reference
  WebKitUserContentManager* content;  // a reference
};

// The rules are in place (or cannot be): the window's page loads.
void on_held_rules(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HeldRulesJob> job(static_cast<HeldRulesJob*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  g_object_unref(store);
  auto it = job->impl->web_windows.find(job->label);
  if (it != job->impl->web_windows.end() && it->second->view == job->view) {
    if (filter != nullptr) {
      webkit_user_content_manager_add_filter(job->content, filter);
      it->second->held_ready = true;
    } else {
      spdlog::error("the {} window refuses its held addresses: {}", job->label,
                    error != nullptr ? error->message : "no content rules");
    }
    load_own_page(*it->second);
  }
  if (filter != nullptr) webkit_user_content_filter_unref(filter);
  g_clear_error(&error);
  g_object_unref(job->content);
  g_object_unref(job->view);
}

}  // namespace

void load_own_page(WebWindow& window) {
  window.own_load = window.spec.url;
  webkit_web_view_load_uri(window.view, window.spec.url.c_str());
}

void watch_navigations(WebWindow& window, WebWindowHandle* handle) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), handle);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), handle);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), handle);
  g_signal_connect(window.view, "resource-load-started", G_CALLBACK(on_resource_load_started),
                   handle);
}

void load_web_window(GtkShell::Impl& impl, WebWindow& window, WebKitUserContentManager* content) {
  if (window.spec.held.host.empty()) {
    load_own_page(window);
    return;
  }
  const std::filesystem::path folder =
      std::filesystem::path(window.spec.data_dir) / "content-rules";
  if (std::error_code ec = create_private_folders(folder); ec)
    spdlog::warn("cannot create the web view folder {}: {}", folder.string(), ec.message());
  const std::string rules = held_content_rules(window.spec.held);
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  auto* job = new HeldRulesJob{&impl, window.spec.label, WEBKIT_WEB_VIEW(g_object_ref(window.view)),
                               WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))};
  // on_held_rules drops the store's reference.
  webkit_user_content_filter_store_save(
      webkit_user_content_filter_store_new(folder.string().c_str()), "held", bytes, nullptr,
      on_held_rules, job);
  g_bytes_unref(bytes);
}

}  // namespace korvane::platform
