#include "app/commands/sign_out.h"

#include <memory>
#include <utility>

#include "app/one_shot.h"
#include "app/shell_events.h"
#include "garmin/log.h"

namespace korvane::app {

namespace {

constexpr const char* kLogTarget = "korvane_lib::commands";
constexpr const char* kMainWindowLabel = "main";
constexpr const char* kLoginWindowLabel = "garmin-login";
constexpr const char* kNoWindowText = "signed out, but no window could clear Garmin's website data";
constexpr const char* kClearFailedText = "signed out, but clearing Garmin's website data failed: ";
constexpr const char* kDeleteJoinText = "deleting the data failed: ";
constexpr const char* kShellStoppedText = "the window shell stopped before it could clear them";

// What the main thread found: no window, or the removal's outcome.
struct WebsiteDataOutcome {
  bool window = false;
  std::optional<std::string> error;
};

}  // namespace

nlohmann::ordered_json to_json(const SignOutResult& result) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["dataDeleted"] = result.data_deleted;
  j["message"] = result.message ? nlohmann::ordered_json(*result.message) : nullptr;
  return j;
}

std::optional<AppError> clear_login_website_data(AppContext& ctx) {
  if (ctx.shell == nullptr) return AppError::http(kNoWindowText);
  Shell* shell = ctx.shell;
  std::string data_dir = ctx.login_data_dir.string();

  auto slot = std::make_shared<OneShot<WebsiteDataOutcome>>();
  auto setter = std::make_shared<OneShotSetter<WebsiteDataOutcome>>(
      slot, WebsiteDataOutcome{true, std::string(kShellStoppedText)});
  shell->post([setter, shell, data_dir = std::move(data_dir)]() mutable {
    if (!shell->has_window(kMainWindowLabel) && !shell->has_window(kLoginWindowLabel)) {
      setter->set(WebsiteDataOutcome{false, std::nullopt});
      return;
    }
    shell->remove_website_data(std::move(data_dir), [setter](std::optional<std::string> error) {
      setter->set(WebsiteDataOutcome{true, std::move(error)});
    });
  });
  setter.reset();
  WebsiteDataOutcome outcome = slot->wait();

  if (!outcome.window) return AppError::http(kNoWindowText);
  if (outcome.error) return AppError::http(kClearFailedText + *outcome.error);
  return std::nullopt;
}

Result<SignOutResult> sign_out(AppContext& ctx, Pools& pools, bool delete_data) {
  auto log = garmin::module_logger(kLogTarget);
  // No run starts from here until the hold dies (just before the reply); a
  // running one is cancelled and has ended, "sync://finished" included, when
  // cancel_and_wait returns.
  sync::SyncHold hold = ctx.sync->hold();
  ctx.sync->cancel_and_wait();

  // The tokens go, under the session lock held only around the clear.
  {
    Result<garmin::Session::Lock> lock = ctx.session->lock();
    if (!lock) return std::move(lock).take_error();
    Status cleared = ctx.tokens->clear();
    if (!cleared) {
      log->warn("sign-out could not clear the tokens: {}", cleared.error().display());
      return std::move(cleared).take_error();
    }
  }

  // The cached profile goes, and a profile fetch still in flight is not
  // cached.
  ctx.api->forget_profile();

  // Garmin's cookies in the sign-in window's web context go; a failure is
  // a warning.
  std::optional<AppError> warning = clear_login_website_data(ctx);
  if (warning) log->warn("{}", warning->display());

  // The synced data goes, on the blocking pool, when asked.
  bool deleted = false;
  std::optional<std::string> deletion_text;
  if (delete_data) {
    std::shared_ptr<db::Db> db = ctx.db;
    Joined<Status> joined = run_on(pools.blocking, [db] { return db->delete_database_files(); });
    if (!joined) {
      deletion_text = kDeleteJoinText + joined.error().text;
    } else if (!*joined) {
      deletion_text = joined->error().display();
    } else {
      deleted = true;
    }
    if (deletion_text) log->warn("sign-out could not delete the data: {}", *deletion_text);
  }

  // Every window learns of the sign-out.
  if (ctx.events) ctx.events->emit(kAuthSignedOutEvent, nullptr);

  // The reply: the deletion's outcome, with the website-data warning. The
  // hold ends on return, before the dispatch replies.
  if (!warning) return SignOutResult{deleted, deletion_text};
  if (deleted) return SignOutResult{true, warning->display()};
  if (deletion_text) {
    // Asked to delete and it failed: say so beside the warning.
    return AppError::http(warning->message() + "; " + *deletion_text);
  }
  return *std::move(warning);
}

}  // namespace korvane::app
