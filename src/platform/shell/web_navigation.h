// The navigation policy of a web window (app::WebWindowSpec): every
// navigation WebKit asks about goes to the window's handler with what the
// shell saw of it (app::Navigation), new windows are offered and then
// refused, and held addresses go on to the content rules, which stop them
// in every frame; the main frame's comes back through load-failed as its
// navigation, with what the shell saw when it started. The window's page
// loads once those rules are compiled and in place.
//
// WebKit does not say which frame or document starts a navigation. The
// shell knows the main frame's own load (the address it asked for), a
// redirect of the main frame (the view already shows its target; the
// view's main resource, when it belongs to the current load, still has the
// address that answered), the main frame's committed page (load-changed)
// and the Referer WebKit set from the document that started it.
//
// Main thread only. Includes GTK and WebKit (through shell_impl.h).
#pragma once

#include "platform/shell/shell_impl.h"

namespace korvane::platform {

// Follows the navigations of `window`'s view. `handle` names the window
// and outlives the view.
void watch_navigations(WebWindow& window, WebWindowHandle* handle);

// Loads spec.url in the window's view as the main frame's own load (no
// reload: a form is never sent again).
void load_own_page(WebWindow& window);

// Loads the window's page as the main frame's own load: at once when it
// holds no address, otherwise once the content rules for spec.held are
// compiled (under spec.data_dir/content-rules) and added to `content`.
// Rules that cannot be made are logged; held addresses are then refused in
// decide-policy instead.
void load_web_window(GtkShell::Impl& impl, WebWindow& window, WebKitUserContentManager* content);

}  // namespace korvane::platform
