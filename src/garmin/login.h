// The pure parts of the sign-in: the sign-in page URL, recognising the
// redirect that carries the service ticket, the redacted navigation log
// text, the per-window LoginState, and the ticket exchange that tries the
// client identifiers in order and saves the tokens. The window itself and
// the events belong to the desktop shell.
//
// Threads: the URL functions are pure (any thread). LoginState is shared by
// one window's handlers; its lock is held only for a moment. exchange_ticket
// blocks (token requests, token store) and holds the session lock while it
// works.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"
#include "garmin/instant.h"
#include "garmin/settings.h"
#include "garmin/stored_tokens.h"

namespace korvane::garmin {

class DiAuthClient;
class Session;
class TokenStore;

inline constexpr std::string_view kLoginWindowLabel = "garmin-login";
inline constexpr std::string_view kLoginWindowTitle = "Sign in to Garmin";

// "https://<sign-in host>/portal/sso/en-US/sign-in?clientId=GarminConnect&service="
// followed by the service URL "https://<Connect web host>/app", not encoded.
std::string login_url(const GarminSettings& settings);

// The ticket of a navigation to the Connect web app's "/app" (or below it)
// over https whose query has a "ticket" pair with a value of at least 3
// bytes beginning "ST-" (the first such pair); none for any other URL.
std::optional<std::string> ticket_from_redirect(const GarminSettings& settings,
                                                std::string_view url);

// Whether `url` is an https address on the sign-in host: its host and port
// (443 when it names none) are those of `settings.sign_in_host`.
bool on_sign_in_host(const GarminSettings& settings, std::string_view url);

// What the sign-in window's shell saw of a navigation (app::Navigation).
struct NavigationSource {
  bool is_redirect = false;
  std::string_view redirected_from;  // the address that answered with the redirect
  std::string_view committed_page;   // the main frame's page when it started
  std::string_view referrer;         // the Referer of the document that started it
  bool window_load = false;          // a redirect of the load the window itself made
};

// Whether the sign-in page started the navigation. A redirect counts when
// an address on the sign-in host answered it and the chain began with the
// window's own load or with the main frame's page (its Referer has the
// committed page's origin: a frame's has its own), so that a frame cannot
// send the page through a redirect of the sign-in host. Any other
// navigation counts when a document on the sign-in host started it (its
// Referer, which no other document can give) while the main frame shows a
// page there. Missing evidence (no Referer, a redirect whose previous
// address is unknown) gives false.
bool started_on_sign_in_host(const GarminSettings& settings, const NavigationSource& source);

// "scheme://host[:port]" of `url` for the log, "none" for an empty one.
std::string origin_text(std::string_view url);

// The query pairs of `url` for the log: "ticket=ST-***" for a ticket pair,
// otherwise the decoded name followed by "=*". No value is ever shown.
std::vector<std::string> redact_query_pairs(std::string_view url);

// Scheme "://" host path, then "?" and the redacted pairs when there are
// any. Port, user name and fragment are left out.
std::string navigation_log_text(std::string_view url);

// The state of one sign-in window.
class LoginState {
 public:
  enum class Value : uint8_t { Waiting = 0, TicketCaptured = 1, Closed = 2 };

  // Waiting -> TicketCaptured; true only for that transition (the ticket is
  // then handed to the exchange; any later ticket is dropped).
  bool capture_ticket() LOCKS_EXCLUDED(mu_);
  // Any -> Closed; true when the window died while Waiting (the sign-in was
  // cancelled).
  bool close() LOCKS_EXCLUDED(mu_);
  Value value() LOCKS_EXCLUDED(mu_);

 private:
  Mutex mu_;
  Value value_ GUARDED_BY(mu_) = Value::Waiting;
};

// Under the session lock, exchanges `ticket` with each of
// `settings.client_ids` in order (now taken once, by the caller) until one
// gives tokens, then saves them. A rejection of every identifier as not
// recognised gives the last `Garmin` error with its message followed by
// " (every client ID was rejected: <ids joined by ", ">)"; any other failure
// stops at once. A triggered `stop` gives `Cancelled`.
Result<StoredTokens> exchange_ticket(const GarminSettings& settings, Session& session,
                                     DiAuthClient& auth, TokenStore& store,
                                     const std::string& ticket, UtcInstant now,
                                     std::stop_token stop = {});

}  // namespace korvane::garmin
