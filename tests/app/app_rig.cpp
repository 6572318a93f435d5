#include "app_rig.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/commands/dispatch.h"
#include "app/shell_events.h"
#include "fixtures/fixture_db.h"
#include "platform/curl_http_client.h"
#include "sync_stack.h"

namespace korvane::testing {

// Returns a copy, so it may be called again for the same reply. On a timeout the test is marked
// failed and the caller still gets a not-ok reply whose text is a valid JSON string, which
// value_of can parse.
app::IpcReply PendingReply::get(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  if (!state_->cv.wait_for(lock, timeout, [&] { return state_->reply.has_value(); })) {
    ADD_FAILURE() << "no reply within the time limit";
    return {false, "\"no reply\""};
  }
  EXPECT_EQ(state_->replies, 1) << "a call must be replied exactly once";
  return *state_->reply;
}

bool PendingReply::handled() const {
  std::lock_guard lock(state_->mu);
  return state_->handled;
}

bool PendingReply::replied_inline() const {
  std::lock_guard lock(state_->mu);
  return state_->inline_reply;
}

bool PendingReply::arrived() const {
  std::lock_guard lock(state_->mu);
  return state_->reply.has_value();
}

AppRig::AppRig(const std::function<void(garmin::GarminSettings&)>& adjust)
    : home_env("HOME", home.path().c_str()),
      xdg_env("XDG_CONFIG_HOME", (home / ".config").c_str()),
      db_path(db_path_in_home(home.path())) {
  garmin::GarminSettings settings = quick_settings(fake.settings(), time);
  if (adjust) adjust(settings);
  fake.set_time_source([c = time.clock] { return c->monotonic_now(); });
  auto options = garmin::http_client_options(settings);

  ctx = std::make_shared<app::AppContext>();
  ctx->db = std::make_shared<db::Db>(db_path);
  ctx->tokens = std::make_shared<garmin::KeychainTokenStore>(backend);
  ctx->auth = std::make_shared<garmin::DiAuthClient>(
      settings.di_base_url, std::make_shared<platform::CurlHttpClient>(options));
  ctx->api = std::make_shared<garmin::GarminApi>(
      settings, std::make_shared<platform::CurlHttpClient>(options));
  ctx->session = std::make_shared<garmin::Session>(settings.clock);
  ctx->shell = &shell;
  ctx->events = app::make_shell_event_sink(shell);
  ctx->sync = std::make_shared<sync::SyncManager>(
      sync::SyncServices{ctx->db, ctx->tokens, ctx->auth, ctx->api, ctx->session, ctx->events,
                         settings.clock, settings.sleeper});
  ctx->garmin = settings;
  ctx->executable = std::filesystem::path("/opt/korvane/bin/korvane");
  ctx->login_data_dir = home / ".local/share/app.korvane.desktop/login-webview";
  ctx->pools = std::make_shared<app::Pools>(8, 8);
  handler = app::make_invoke_handler(ctx);
}

AppRig::~AppRig() {
  // Every call gets its reply before the parts it uses go away.
  for (const PendingReply& p : sent) p.get();
  // A run may outlive the reply to the call that started it, so it is told to stop and given up to
  // 2000 x 5 ms = 10 s to end.
  if (ctx->sync->is_running()) {
    ctx->sync->shutdown();
    for (int i = 0; i < 2000 && ctx->sync->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(shell.off_main_calls(), 0) << "a main-thread-only shell call from another thread";
  handler = nullptr;
  ctx.reset();
}

garmin::StoredTokens AppRig::sign_in(int64_t seconds) {
  auto t = fake.issue_tokens(*garmin::add_seconds(time.clock->utc_now(), seconds));
  EXPECT_TRUE(ctx->tokens->save(t));
  return t;
}

PendingReply AppRig::invoke(const std::string& cmd, nlohmann::json args) {
  PendingReply pending;
  auto state = pending.state_;
  FakeShell* s = &shell;
  shell.run_on_main([&] {
    app::IpcCall call;
    call.cmd = cmd;
    call.args = std::move(args);
    call.reply = [state, s, cmd](app::IpcReply reply) {
      // Recorded before the waiter is woken, so once get returns, the timeline already holds the
      // reply.
      s->record_reply(cmd, reply);
      std::lock_guard lock(state->mu);
      ++state->replies;
      if (!state->reply) state->reply = std::move(reply);
      state->inline_reply = state->in_handler;
      state->cv.notify_all();
    };
    {
      // The lock is let go before the handler runs: an inline reply takes the same mutex on this
      // thread and would deadlock.
      std::lock_guard lock(state->mu);
      state->in_handler = true;
    }
    bool handled = handler(call);
    std::lock_guard lock(state->mu);
    state->in_handler = false;
    state->handled = handled;
  });
  // A call the handler did not take gets no reply; kept here, it would make the destructor wait
  // out the full 30 s.
  if (pending.handled()) sent.push_back(pending);
  return pending;
}

app::IpcReply AppRig::call(const std::string& cmd, nlohmann::json args) {
  PendingReply p = invoke(cmd, std::move(args));
  EXPECT_TRUE(p.handled()) << cmd;
  if (!p.handled()) return {false, "\"not handled\""};
  return p.get();
}

void AppRig::stop_run(HeldRequest& held) {
  // Shutdown comes before the release; the other way round, the run could go on to its next
  // request before it is cancelled.
  ctx->sync->shutdown();
  held.release();
  for (int i = 0; i < 4000 && ctx->sync->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(ctx->sync->is_running());
}

bool AppRig::db_exists() const { return std::filesystem::exists(db_path); }

nlohmann::ordered_json value_of(const app::IpcReply& reply) {
  return nlohmann::ordered_json::parse(reply.json);
}

}  // namespace korvane::testing
