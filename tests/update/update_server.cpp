/*
 * Runs an HTTPS server on its own thread that answers GET requests from a map of paths to replies
 * and logs what was asked. The constructor writes the CA file, binds a port and starts the thread;
 * the destructor stops the server, joins the thread and removes the file. Test threads and server
 * threads share the map and the log, and one mutex guards both.
 */
#include "update/update_server.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "fake_garmin/test_ca.h"

namespace korvane::testing {

namespace {

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type;
};

}  // namespace

struct UpdateServer::Impl {
  TestCa ca;
  std::string ca_path;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, Reply> replies;
  std::vector<UpdateRequest> log;
};

UpdateServer::UpdateServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  // Process id and counter together keep apart the file names of parallel test processes and of
  // several servers in one process.
  static std::atomic<int> counter{0};
  s.ca_path =
      (std::filesystem::temp_directory_path() / ("korvane-update-ca-" + std::to_string(::getpid()) +
                                                 "-" + std::to_string(counter++) + ".pem"))
          .string();
  std::ofstream(s.ca_path) << s.ca.ca_pem();
  s.server = std::make_unique<httplib::SSLServer>(s.ca.server_cert(), s.ca.server_key());
  if (!s.server->is_valid()) {
    std::fprintf(stderr, "UpdateServer: TLS server setup failed\n");
    std::abort();
  }
  s.server->set_keep_alive_max_count(1);
  s.server->set_read_timeout(10, 0);
  s.server->set_write_timeout(10, 0);
  s.server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lk(impl_->mu);
    // Logged before the lookup, so requests answered with 404 are recorded too.
    impl_->log.push_back({req.method, req.path, req.get_header_value("Accept")});
    auto it = impl_->replies.find(req.path);
    if (it == impl_->replies.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    // Only a 204 with no body skips set_content(); an empty 404 set by a test still gets its
    // content type.
    if (!it->second.body.empty() || it->second.status != 204)
      res.set_content(it->second.body, it->second.content_type.c_str());
  });
  s.port = s.server->bind_to_any_port("127.0.0.1");
  if (s.port <= 0) {
    std::fprintf(stderr, "UpdateServer: bind failed\n");
    std::abort();
  }
  s.thread = std::thread([this] { impl_->server->listen_after_bind(); });
  // Waits up to about 10 seconds, in 1 ms steps, for the thread to start listening.
  for (int i = 0; i < 10000 && !s.server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
  impl_->server->stop();
  // The thread uses impl_, so it must end before impl_ is destroyed.
  if (impl_->thread.joinable()) impl_->thread.join();
  std::error_code ec;
  std::filesystem::remove(impl_->ca_path, ec);
}

std::string UpdateServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}
int UpdateServer::port() const { return impl_->port; }
std::string UpdateServer::ca_file() const { return impl_->ca_path; }

void UpdateServer::serve(std::string path, int status, std::string body, std::string content_type) {
  std::lock_guard lk(impl_->mu);
  impl_->replies[std::move(path)] = Reply{status, std::move(body), std::move(content_type)};
}

std::vector<UpdateRequest> UpdateServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log;
}

}  // namespace korvane::testing
