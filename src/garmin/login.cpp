#include "garmin/login.h"

#include <fmt/format.h>

#include "base/address_parts.h"
#include "garmin/diauth.h"
#include "garmin/log.h"
#include "garmin/session.h"
#include "garmin/token_store.h"
#include "garmin/url.h"

namespace korvane::garmin {

namespace {

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    // Empty pieces are skipped and a name without '=' gets an empty value, so "a=1&&b" gives (a,
    // 1) and (b, "").
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      out.emplace_back(form_decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

// Scheme, host and port of an address; the port is the scheme's default
// when the address names none.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

Origin origin_of(std::string_view url) {
  AddressParts u = split_address(url);
  if (u.port.empty()) u.port = u.scheme == "http" ? "80" : u.scheme == "https" ? "443" : "";
  return {std::move(u.scheme), std::move(u.host), std::move(u.port)};
}

bool is_ticket(const std::string& name, const std::string& value) {
  return name == "ticket" && value.size() >= 3 && value.compare(0, 3, "ST-") == 0;
}

}  // namespace

// The service address uses the host and the /app path that ticket_from_redirect later looks for.
std::string login_url(const GarminSettings& settings) {
  return "https://" + settings.sign_in_host +
         "/portal/sso/en-US/sign-in?clientId=GarminConnect&service=https://" +
         settings.connect_web_host + "/app";
}

std::optional<std::string> ticket_from_redirect(const GarminSettings& settings,
                                                std::string_view url) {
  const AddressParts u = split_address(url);
  if (u.scheme != "https" || u.host != settings.connect_web_host) return std::nullopt;
  if (u.path != "/app" && u.path.rfind("/app/", 0) != 0) return std::nullopt;
  for (auto& [name, value] : query_pairs(u.query))
    if (is_ticket(name, value)) return value;
  return std::nullopt;
}

std::vector<std::string> redact_query_pairs(std::string_view url) {
  std::vector<std::string> out;
  for (const auto& [name, value] : query_pairs(split_address(url).query))
    out.push_back(is_ticket(name, value) ? std::string("ticket=ST-***") : name + "=*");
  return out;
}

std::string navigation_log_text(std::string_view url) {
  const AddressParts u = split_address(url);
  std::string text = u.scheme + "://" + u.host + u.path;
  std::vector<std::string> pairs = redact_query_pairs(url);
  for (size_t i = 0; i < pairs.size(); ++i) {
    text += i == 0 ? '?' : '&';
    text += pairs[i];
  }
  return text;
}

bool on_sign_in_host(const GarminSettings& settings, std::string_view url) {
  const Origin sign_in = origin_of("https://" + settings.sign_in_host);
  return !sign_in.host.empty() && origin_of(url) == sign_in;
}

bool started_on_sign_in_host(const GarminSettings& settings, const NavigationSource& source) {
  if (source.is_redirect) {
    if (!on_sign_in_host(settings, source.redirected_from)) return false;
    return source.window_load || (!source.referrer.empty() && !source.committed_page.empty() &&
                                  origin_of(source.referrer) == origin_of(source.committed_page));
  }
  return on_sign_in_host(settings, source.committed_page) &&
         on_sign_in_host(settings, source.referrer);
}

std::string origin_text(std::string_view url) {
  if (url.empty()) return "none";
  const AddressParts u = split_address(url);
  return u.scheme + "://" + u.host + (u.port.empty() ? "" : ":" + u.port);
}

bool LoginState::capture_ticket() {
  MutexLock lk(mu_);
  // Only the first capture succeeds, so a redirect reported twice yields one true; after close it
  // also fails.
  if (value_ != Value::Waiting) return false;
  value_ = Value::TicketCaptured;
  return true;
}

bool LoginState::close() {
  MutexLock lk(mu_);
  Value old = value_;
  value_ = Value::Closed;
  // True only if no ticket was captured and it was not closed before. The state becomes Closed in
  // every case.
  return old == Value::Waiting;
}

LoginState::Value LoginState::value() {
  MutexLock lk(mu_);
  return value_;
}

Result<StoredTokens> exchange_ticket(const GarminSettings& settings, Session& session,
                                     DiAuthClient& auth, TokenStore& store,
                                     const std::string& ticket, UtcInstant now,
                                     std::stop_token stop) {
  // Held until return, so the attempts and the save happen under one session lock.
  auto held = session.lock(stop);
  if (!held) return std::move(held).take_error();
  std::optional<AppError> last;
  for (const std::string& id : settings.client_ids) {
    auto result = auth.request_token(id, diauth::service_ticket_form(settings, id, ticket), ticket,
                                     std::nullopt, now, stop);
    if (result) {
      // A failed save fails the sign-in, although tokens were issued.
      if (Status s = store.save(result.value()); !s) return std::move(s).take_error();
      return std::move(result.value());
    }
    // Only an unrecognised client ID moves on to the next one; other errors end the loop at once.
    if (!result.error().not_recognised) return result.error().error;
    module_logger(kLogDiauth)->debug("diauth: client id {} not recognised", id);
    last = result.error().error;
  }
  // Reached without an error only when the list of client IDs is empty.
  if (!last) return AppError::http("no client ID to try");
  std::string ids;
  for (const std::string& id : settings.client_ids) {
    if (!ids.empty()) ids += ", ";
    ids += id;
  }
  // The status and message come from the last ID tried, while the text lists all of them.
  return AppError::garmin(
      last->status(), fmt::format("{} (every client ID was rejected: {})", last->message(), ids));
}

}  // namespace korvane::garmin
