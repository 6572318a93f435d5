// HttpClient: the one interface through which the Garmin client talks HTTP.
// The platform layer implements it over libcurl (https only, TLS always
// verified, no redirects followed, system proxy variables honoured, a
// whole-request timeout); tests may give other implementations.
//
// Implementations are thread-safe: any thread may call `send`, and several
// calls may run at once. `send` blocks until the whole response is read, the
// timeout passes, or `stop` is requested.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"

namespace korvane::garmin {

struct GarminSettings;

struct HttpHeader {
  std::string name;  // lower case
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // absolute https URL
  std::vector<HttpHeader> headers;
  std::string body;  // sent only with POST
  // Zero: the client's own whole-request timeout; otherwise this one.
  std::chrono::milliseconds timeout{0};
  // Zero: no limit; otherwise a response body of more bytes fails the
  // request with `Network` as soon as the excess arrives (or is announced).
  uint64_t max_body_bytes = 0;
};

struct HttpResponse {
  uint16_t status = 0;
  std::string body;  // the bytes as received
};

struct HttpClientOptions {
  std::chrono::milliseconds timeout{20000};
  std::string ca_bundle_path;  // empty: the system trust store
};

// The options of a client built for `settings`.
HttpClientOptions http_client_options(const GarminSettings& settings);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `request` and reads the whole response, whatever its status. A
  // failure before the response is complete (a header value that is not
  // allowed, name resolution, connection, TLS, the timeout, reading the body)
  // is `Network` with the client's own text, which never holds request or
  // response data; a triggered `stop` gives `Cancelled`.
  virtual Result<HttpResponse> send(const HttpRequest& request, std::stop_token stop) = 0;
};

// Whether `value` may be sent as a header value: visible ASCII, space, tab
// and bytes 0x80 to 0xFF; never CR, LF, NUL, other control bytes or DEL.
bool valid_header_value(std::string_view value);

// Adds the header "accept: application/json".
void with_accept_json(HttpRequest& request);

// Adds the header "accept: application/octet-stream".
void with_accept_binary(HttpRequest& request);

}  // namespace korvane::garmin
