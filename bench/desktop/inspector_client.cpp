/*
 * Turns the asynchronous inspector socket into blocking calls on a GLib context of its own. The
 * public methods wait in pump, and while it iterates, on_message hands each text to take, which
 * files it as the page target, a reply or an event for the waiting method to pick up. connect has
 * to succeed before call, which needs both the socket and the target. Messages are dispatched only
 * while one of these waits runs, so whatever arrives in between is handled by the next one.
 */
#include "inspector_client.h"

#include <libsoup/soup.h>

#include <deque>
#include <map>
#include <regex>

namespace korvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct InspectorClient::Impl {
  GMainContext* context = g_main_context_new();
  SoupSession* session = nullptr;
  SoupWebsocketConnection* socket = nullptr;
  std::string target;
  // Empty until the connection closes. Once it is set, call and wait_event stop waiting instead of
  // running to their deadline.
  std::string socket_error;
  int64_t next_id = 1;
  std::map<int64_t, nlohmann::json> replies;
  std::deque<nlohmann::json> events;

  // The context is the thread default while the client works.
  struct Scope {
    explicit Scope(GMainContext* c) : context(c) { g_main_context_push_thread_default(c); }
    ~Scope() { g_main_context_pop_thread_default(context); }
    GMainContext* context;
  };

  // The inner block ends before the context is released, because Scope has to pop the context
  // while it still exists. The loop dispatches what closing the socket and dropping the session
  // left ready, and stops as soon as nothing is.
  ~Impl() {
    {
      Scope scope(context);
      if (socket != nullptr) {
        if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN) {
          soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        }
        g_object_unref(socket);
      }
      if (session != nullptr) g_object_unref(session);
      while (g_main_context_iteration(context, FALSE)) {
      }
    }
    g_main_context_unref(context);
  }

  // Runs the context until `done` or the deadline; false on timeout.
  template <typename Done>
  bool pump(Clock::time_point deadline, Done done) {
    // The condition is tested before the clock, so a result that is already there succeeds even
    // with a zero timeout. The iteration does not block; the 2 ms sleep when nothing was ready
    // keeps the loop from spinning while the deadline is still checked.
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
    }
    return true;
  }

  // The page's answers and events arrive as JSON text inside an outer message, hence the second
  // parse. With exceptions off, malformed text parses to a value that is not an object and is
  // dropped. An outer acknowledgement without an error is dropped too, since the inner reply
  // carries the result.
  void take(const std::string& text) {
    auto outer = nlohmann::json::parse(text, nullptr, false);
    if (!outer.is_object()) return;
    const std::string method = outer.value("method", "");
    if (method == "Target.targetCreated") {
      const auto& info = outer["params"]["targetInfo"];
      if (info.value("type", "") == "page") target = info.value("targetId", "");
    } else if (method == "Target.dispatchMessageFromTarget") {
      auto inner = nlohmann::json::parse(outer["params"].value("message", ""), nullptr, false);
      if (!inner.is_object()) return;
      if (inner.contains("id")) {
        // The id is copied out first because the move below empties inner.
        const int64_t id = inner["id"].get<int64_t>();
        replies[id] = std::move(inner);
      } else {
        events.push_back(std::move(inner));
      }
    } else if (outer.contains("error") && outer.contains("id")) {
      // The target domain refused to pass a command on.
      const int64_t id = outer["id"].get<int64_t>();
      // call gives both layers the same number, so a refusal of command 5 is stored under -5. Ids
      // start at 1, so the two kinds of key never collide.
      replies[-id] = std::move(outer);
    }
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    static_cast<Impl*>(data)->take(std::string(text, size));
  }

  static void on_closed(SoupWebsocketConnection*, gpointer data) {
    static_cast<Impl*>(data)->socket_error = "the inspector closed the connection";
  }
};

InspectorClient::InspectorClient() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
InspectorClient::~InspectorClient() = default;

std::string InspectorClient::connect(const std::string& host_port,
                                     std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  Impl::Scope scope(d.context);
  const auto deadline = Clock::now() + timeout;
  d.session = soup_session_new();
  soup_session_set_timeout(d.session, 10);

  // The target list names the page's socket path.
  std::string path;
  while (path.empty()) {
    SoupMessage* list = soup_message_new("GET", ("http://" + host_port + "/").c_str());
    if (list == nullptr) return "bad inspector address " + host_port;
    GBytes* body = soup_session_send_and_read(d.session, list, nullptr, nullptr);
    g_object_unref(list);
    if (body != nullptr) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
      const std::string page(data, size);
      g_bytes_unref(body);
      std::smatch match;
      // The first match wins, so with several pages listed the client takes the topmost one.
      if (std::regex_search(page, match, std::regex(R"((/socket/\d+/\d+/WebPage))"))) {
        path = match[1];
      }
    }
    // The deadline is checked after a failed try, so at least one request is made. A refused
    // connection and a list without a page are both retried every 200 ms, which lets the bench
    // connect while the program is still starting.
    if (path.empty()) {
      if (Clock::now() >= deadline) return "no inspectable page at " + host_port;
      g_usleep(200000);
    }
  }

  SoupMessage* upgrade = soup_message_new("GET", ("ws://" + host_port + path).c_str());
  struct Connecting {
    Impl* impl;
    bool done = false;
    std::string error;
  } connecting{.impl = &d, .done = false, .error = {}};
  soup_session_websocket_connect_async(
      d.session, upgrade, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& c = *static_cast<Connecting*>(data);
        GError* error = nullptr;
        c.impl->socket =
            soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
        if (error != nullptr) {
          c.error = error->message;
          g_error_free(error);
        }
        c.done = true;
      },
      &connecting);
  const bool finished = d.pump(deadline, [&] { return connecting.done; });
  g_object_unref(upgrade);
  if (!finished) return "the inspector socket did not open";
  if (d.socket == nullptr) return "the inspector socket failed: " + connecting.error;
  // Heap snapshots are many megabytes.
  soup_websocket_connection_set_max_incoming_payload_size(d.socket, 0);
  g_signal_connect(d.socket, "message", G_CALLBACK(Impl::on_message), &d);
  g_signal_connect(d.socket, "closed", G_CALLBACK(Impl::on_closed), &d);
  // A closed connection ends this wait as well; the return below then gives its error, and an
  // empty text otherwise.
  if (!d.pump(deadline, [&] { return !d.target.empty() || !d.socket_error.empty(); })) {
    return "the inspector announced no page target";
  }
  return d.socket_error;
}

nlohmann::json InspectorClient::call(const std::string& method, const nlohmann::json& params,
                                     std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  if (d.socket == nullptr || d.target.empty()) return {{"error", "not connected"}};
  Impl::Scope scope(d.context);
  const int64_t id = d.next_id++;
  const nlohmann::json inner = {{"id", id}, {"method", method}, {"params", params}};
  const nlohmann::json outer = {{"id", id},
                                {"method", "Target.sendMessageToTarget"},
                                {"params", {{"targetId", d.target}, {"message", inner.dump()}}}};
  soup_websocket_connection_send_text(d.socket, outer.dump().c_str());
  // Ids are not reused, so an answer arriving after its call timed out cannot be mistaken for a
  // later call's.
  const bool answered = d.pump(Clock::now() + timeout, [&] {
    return d.replies.contains(id) || d.replies.contains(-id) || !d.socket_error.empty();
  });
  if (!answered) return {{"error", method + " timed out"}};
  auto it = d.replies.find(id);
  if (it == d.replies.end()) it = d.replies.find(-id);
  // Checked after both lookups, so a reply that came in before the connection closed is still
  // returned.
  if (it == d.replies.end()) return {{"error", d.socket_error}};
  nlohmann::json reply = std::move(it->second);
  d.replies.erase(it);
  if (reply.contains("error")) return {{"error", reply["error"].dump()}};
  return reply.value("result", nlohmann::json::object());
}

nlohmann::json InspectorClient::wait_event(const std::string& method,
                                           std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  Impl::Scope scope(d.context);
  nlohmann::json found;
  // Events queued during earlier calls are looked at first, in arrival order. Those with other
  // names are discarded on the way, so waiting for B and then A misses an A that came before B. A
  // timeout or a closed connection leaves found null.
  d.pump(Clock::now() + timeout, [&] {
    while (!d.events.empty()) {
      nlohmann::json event = std::move(d.events.front());
      d.events.pop_front();
      if (event.value("method", "") == method) {
        found = event.value("params", nlohmann::json::object());
        return true;
      }
    }
    return !d.socket_error.empty();
  });
  return found;
}

}  // namespace korvane::bench
