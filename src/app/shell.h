// Shell: the window shell as the desktop application uses it: windows by
// label, the IPC bridge's calls and replies, events to every window that
// carries the bridge, and the website data of a persistent web context.
// src/platform/shell implements it over GTK and WebKitGTK; tests replace it.
//
// Threads: the shell's main loop owns the main thread. `emit`, `post` and an
// IPC call's reply may be used from any thread and never block: they queue
// for the main loop, which delivers events and replies to the page in the
// order they were queued. Every other member is for the main thread only
// (from elsewhere, `post` a function that calls it).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"

namespace korvane::app {

// The one reply of an IPC call: `ok` resolves the page's promise with the
// value, otherwise it rejects with it. `json` is the JSON text of the value:
// the command's result, an AppError object {kind, message}, or a JSON string
// with the shell's text for a failure before the command ran.
struct IpcReply {
  bool ok = true;
  std::string json = "null";
};

// Sends the reply; call it exactly once, from any thread. Never blocks.
using ReplyFn = std::function<void(IpcReply)>;

// A command from the page: its name, its arguments (always a JSON object)
// and the reply channel.
struct IpcCall {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  ReplyFn reply;
};

// Called on the main thread for every application command. Returns false
// only for a name it does not know; the shell then rejects the call with
// "Command {} not found" and nothing else happens. When it returns true it
// has taken the call and replies exactly once, now or later.
using InvokeHandler = std::function<bool(IpcCall&)>;

// A navigation that a window's handler may refuse. `main_frame` is true
// only when the shell knows the window's own page is the one navigating;
// new-window requests, subframes and navigations whose frame WebKit does not
// tell come with false. WebKit does not say which document started a
// navigation; the last three members are what the shell saw when WebKit
// asked about it, for a handler that must know.
struct Navigation {
  std::string url;
  bool is_redirect = false;
  bool main_frame = true;
  // A redirect of the main frame's load: the address that answered with
  // it. Empty for any other navigation, and when the shell cannot tell.
  std::string redirected_from;
  // The address of the page the main frame showed (its last committed
  // load); empty before the first.
  std::string committed_page;
  // The Referer that WebKit gave the request: the address or origin of the
  // document that started the navigation, as that document's referrer
  // policy allows (never another document's); empty when none was sent.
  // A redirect keeps the Referer of the navigation that led to it.
  std::string referrer;
  // A redirect of the main frame's load that the shell itself started (the
  // window's address), which sends no Referer.
  bool window_load = false;
};

// Addresses no frame of a web window ever requests: https://host/path or
// below it (any port), whose address after the host names `word` or carries
// a percent escape. When the window's main frame navigates to one, the
// handler gets it as a main-frame navigation, with what the shell saw when
// the navigation started; Allow then shows WebKit's error page, as the
// address was not requested.
struct HeldAddresses {
  std::string host;
  std::string path;
  std::string word;
};

enum class NavigationDecision { Allow, Deny };

// What befalls a web window. Crashed: its web process ended for the third
// time within a minute, the page is not started again and the window closes
// right after (its Destroyed follows). Destroyed: the window has gone.
enum class WindowEvent { Destroyed, Crashed };

// A certificate that a test build trusts for one host of a web window; the
// shipped module never sets one.
struct TrustedCertificate {
  std::string host;
  std::string leaf_pem;
};

// A second web-view window (the Garmin sign-in window): its own persistent
// web context in `data_dir`, no IPC bridge and no script of ours.
struct WebWindowSpec {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  std::string data_dir;
  // Main thread; every navigation of the window (main frame and redirects,
  // subframes, new-window requests, which are refused whatever it says),
  // except held addresses in frames other than the main one.
  std::function<NavigationDecision(const Navigation&)> on_navigation;
  // None when host is empty.
  HeldAddresses held;
  // Main thread; Crashed at most once, right before the shell closes the
  // window; Destroyed once, when the window has gone. A crashed page that is
  // started again loads `url` afresh.
  std::function<void(WindowEvent)> on_event;
  std::vector<TrustedCertificate> trusted_certificates;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Queues an event for every window that carries the bridge. Any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Queues `fn` to run on the main thread, in order with events and
  // replies. Any thread. Functions still queued when the loop ends are
  // dropped.
  virtual void post(std::function<void()> fn) = 0;

  // Main thread only from here on.
  virtual bool has_window(std::string_view label) = 0;
  // False when there is no such window.
  virtual bool focus_window(std::string_view label) = 0;
  // Closes the window; its Destroyed event follows. No such window: nothing.
  virtual void close_window(std::string_view label) = 0;
  // Builds and shows the window; an error text when it cannot.
  virtual Result<void, std::string> open_web_window(WebWindowSpec spec) = 0;
  // Removes all website data (cookies, storage, caches) of the persistent
  // web context kept in `data_dir`, the live one of an open window or, when
  // none is open, the store opened from the folder. `done` runs on the main
  // thread with the shell's error text, or none on success.
  virtual void remove_website_data(std::string data_dir,
                                   std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace korvane::app
