// Follows the desktop's colour scheme: reads "color-scheme" of the Settings
// portal (org.freedesktop.appearance) on the session bus and listens for its
// changes, mirroring "prefer dark" into GTK's dark preference, which WebKit
// turns into the page's prefers-color-scheme. Without a portal nothing
// changes. Main thread; the D-Bus calls are asynchronous, so nothing blocks.
#pragma once

namespace korvane::platform {

// Starts following; call once after GTK is initialised.
void follow_desktop_color_scheme();

}  // namespace korvane::platform
