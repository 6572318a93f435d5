// InspectorClient: the Web Inspector protocol of the desktop test program's
// main page (`--inspector HOST:PORT`), over the HTTP server's WebSocket. It
// reads the page's socket path from the target list at "/", waits for the
// page target and sends each command to it through Target.sendMessageToTarget.
// Every wait is bounded. One thread (the bench's) uses an InspectorClient; it
// runs its own GLib main context only while it waits.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvane::bench {

class InspectorClient {
 public:
  InspectorClient();
  ~InspectorClient();
  InspectorClient(const InspectorClient&) = delete;
  InspectorClient& operator=(const InspectorClient&) = delete;

  // Connects to the server at `host_port` ("127.0.0.1:9231"); the error
  // text or "".
  std::string connect(const std::string& host_port, std::chrono::milliseconds timeout);
  // Sends `method` to the page and waits for its answer: the result, or
  // {"error": ...}.
  nlohmann::json call(const std::string& method,
                      const nlohmann::json& params = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for the page's next event named `method`; its params, or null.
  nlohmann::json wait_event(const std::string& method, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::bench
