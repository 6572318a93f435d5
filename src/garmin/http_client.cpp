/*
 * Derives client options from the settings, checks header values and adds accept headers to
 * requests.
 */
#include "garmin/http_client.h"

#include "garmin/settings.h"

namespace korvane::garmin {

HttpClientOptions http_client_options(const GarminSettings& settings) {
  return HttpClientOptions{settings.http_timeout, settings.ca_bundle_path};
}

bool valid_header_value(std::string_view value) {
  for (char ch : value) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the control-character
    // test below without this cast.
    auto c = static_cast<unsigned char>(ch);
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void with_accept_json(HttpRequest& request) {
  request.headers.push_back({"accept", "application/json"});
}

void with_accept_binary(HttpRequest& request) {
  request.headers.push_back({"accept", "application/octet-stream"});
}

}  // namespace korvane::garmin
