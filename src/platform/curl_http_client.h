// CurlHttpClient: the HttpClient of the Garmin client over libcurl with
// OpenSSL. https only, TLS peer and host always verified (against the system
// trust store, or only the CAs of an injected bundle), no redirects followed,
// proxies from the usual environment variables (https_proxy, no_proxy, ...),
// a whole-request timeout (the request's own when it sets one) and the
// request's body size limit. It logs nothing, so no request or response text
// reaches a log.
//
// Thread-safe; each send runs on the calling thread. Idle transfer handles
// (each with its live connections) are pooled under a mutex that is never
// held during a transfer; DNS and TLS session caches are shared.
#pragma once

#include <memory>

#include "garmin/http_client.h"

namespace korvane::platform {

class CurlHttpClient final : public garmin::HttpClient {
 public:
  explicit CurlHttpClient(garmin::HttpClientOptions options);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Result<garmin::HttpResponse> send(const garmin::HttpRequest& request,
                                    std::stop_token stop) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvane::platform
