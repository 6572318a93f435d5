/*
 * Subscribes to the portal's change signal, then asks for the present value; both paths end in
 * apply, which sets GTK's dark preference. The first question uses ReadOne, and on_read repeats it
 * with Read when the portal does not know that method. The replies and signals arrive through the
 * main loop, so nothing changes until it runs.
 */
#include "platform/shell/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <cstring>

namespace korvane::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// 0: no preference, 1: prefer dark, 2: prefer light.
void apply(GVariant* value) {
  // Read answers a variant inside a variant; ReadOne and the signal one.
  GVariant* inner = g_variant_ref(value);
  // Unwraps to any depth, so both reply shapes reach the type test below. Each step takes the new
  // reference before dropping the old one, because the outer variant may be all that keeps the
  // inner one alive.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  // A value of another type leaves the GTK setting as it was. Of the numbers, 1 gives dark, while
  // 0 and 2 both turn the dark preference off.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const bool dark = g_variant_get_uint32(inner) == 1;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(inner);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from parameters and must not be freed; value is a new reference,
  // released below.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0) apply(value);
  g_variant_unref(value);
}

// use_read_one is non-null for the ReadOne call and null for the Read call, so a failing Read ends
// here instead of starting another round.
void on_read(GObject* source, GAsyncResult* result, gpointer use_read_one) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Older portals have only Read.
    if (use_read_one != nullptr &&
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      g_dbus_connection_call(G_DBUS_CONNECTION(source), kPortalName, kPortalPath,
                             kSettingsInterface, "Read",
                             g_variant_new("(ss)", kAppearance, kColorScheme), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_read, nullptr);
    }
    g_clear_error(&error);
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  apply(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

}  // namespace

void follow_desktop_color_scheme() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    spdlog::debug("no session bus, the colour scheme stays GTK's: {}",
                  error != nullptr ? error->message : "");
    g_clear_error(&error);
    return;
  }
  // Subscribing before the first read means that a change made between the two is still delivered.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "ReadOne",
                         g_variant_new("(ss)", kAppearance, kColorScheme), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_read, GINT_TO_POINTER(1));
  // The connection stays for the life of the process (the subscription).
}

}  // namespace korvane::platform
