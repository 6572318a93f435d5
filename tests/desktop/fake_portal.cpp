/*
 * The constructor starts a thread that connects to the session bus, registers the settings object
 * and requests the name, then waits a bounded time for the name. The thread's loop answers calls
 * through on_call, which reads the current scheme from the shared State. set() stores the new
 * value before it emits the signal, so a client that reads again on the signal gets that value.
 * The destructor joins the thread before releasing what the thread uses.
 */
#include "fake_portal.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace korvane::testing {

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

}  // namespace

// Shared by the test's thread and the loop's thread, hence the atomics. bus is a plain pointer,
// written before owned becomes true, so read it from outside after ready() has returned true or
// after the join.
struct FakePortal::State {
  std::atomic<uint32_t> scheme{0};
  std::atomic<bool> owned{false};
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::thread thread;
};

namespace {

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<FakePortal::State*>(data);
  const char* ns = nullptr;
  const char* key = nullptr;
  // &s borrows the strings from parameters: they must not be freed or kept past this call.
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such setting");
    return;
  }
  GVariant* value = g_variant_new_uint32(state->scheme.load());
  // Read wraps the value in one more variant than ReadOne: for scheme 1, ReadOne replies (<uint32
  // 1>) and Read replies (<<uint32 1>>).
  if (std::strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

}  // namespace

FakePortal::FakePortal(uint32_t color_scheme) : state_(std::make_unique<State>()) {
  state_->scheme = color_scheme;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  State* state = state_.get();
  state_->thread = std::thread([state] {
    // GLib delivers method calls and name callbacks to the context that is thread-default at
    // registration, so this comes before both. Otherwise they would go to the global default
    // context, which this loop does not run.
    g_main_context_push_thread_default(state->context);
    state->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (state->bus != nullptr) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(state->bus, "/org/freedesktop/portal/desktop",
                                        info->interfaces[0], &vtable, state, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      g_bus_own_name_on_connection(
          state->bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const char*, gpointer data) {
            static_cast<State*>(data)->owned = true;
          },
          nullptr, state, nullptr);
    }
    g_main_loop_run(state->loop);
    g_main_context_pop_thread_default(state->context);
  });
  // At most 250 sleeps of 20 ms, about 5 s; after that the constructor returns anyway and ready()
  // tells the outcome.
  for (int i = 0; i < 250 && !state_->owned; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FakePortal::~FakePortal() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
  if (state_->bus != nullptr) g_object_unref(state_->bus);
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

bool FakePortal::ready() const { return state_->owned; }

void FakePortal::set(uint32_t color_scheme) {
  state_->scheme = color_scheme;
  g_dbus_connection_emit_signal(state_->bus, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(color_scheme)),
                                nullptr);
}

}  // namespace korvane::testing
