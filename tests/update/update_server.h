// UpdateServer: an HTTPS update server on 127.0.0.1 (a random port) with the
// fake Garmin server's test CA, serving whatever bytes a test puts at a
// path, and logging each request's path and Accept header. Unknown paths
// answer 404.
//
// Thread-safe: the server answers on its own threads while tests configure
// it from theirs. The destructor stops the server.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

struct UpdateRequest {
  std::string method;
  std::string path;
  std::string accept;
};

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string base_url() const;
  int port() const;
  // PEM file of the test CA that signed the server certificate.
  std::string ca_file() const;

  // Answers GET `path` with `status` and `body` from now on.
  void serve(std::string path, int status, std::string body,
             std::string content_type = "application/octet-stream");

  std::vector<UpdateRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::testing
