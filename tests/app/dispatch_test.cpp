// The command dispatch: the table's exact names, argument decoding and its
// error strings, the reply forms, and asynchronous replies in any order.
#include <gtest/gtest.h>

#include "app_rig.h"
#include "base/json_text.h"

namespace korvane::app {
namespace {

using testing::AppRig;
using testing::value_of;
using Json = nlohmann::json;

TEST(Dispatch, NamesOutsideTheTableAreNotHandled) {
  AppRig rig;
  // Signed in and called with deleteData true, so a loose match of "sign_out\n" would remove the
  // tokens and be noticed below.
  rig.sign_in();
  for (const char* name : {"Sync_now", "sync_now ", "SYNC_STATUS", "sync", "", "shell:app_version",
                           "sign_out\n", "get_sleep2"}) {
    testing::PendingReply p = rig.invoke(name, Json{{"deleteData", true}});
    EXPECT_FALSE(p.handled()) << name;
    // An unhandled call gets no reply at all, not an error reply, so the timeline stays empty too.
    EXPECT_FALSE(p.arrived()) << name;
  }
  EXPECT_TRUE(rig.shell.timeline().empty());
  EXPECT_EQ(rig.fake.requests().size(), 0u);
  EXPECT_TRUE(rig.ctx->tokens->load().value().has_value());
  EXPECT_FALSE(rig.db_exists());
}

TEST(Dispatch, EveryCommandOfTheTableIsHandled) {
  AppRig rig;
  for (const char* name :
       {"start_login", "auth_status", "refresh_token", "get_profile", "sign_out", "sync_now",
        "sync_status", "update_holders", "get_daily_summary", "get_sleep", "get_heart",
        "list_activities", "mcp_client_snippet", "ai_connection_status", "connect_claude_desktop",
        "disconnect_claude_desktop"}) {
    // Without arguments: every command replies once, with its value, its
    // error or the argument error.
    testing::PendingReply p = rig.invoke(name);
    EXPECT_TRUE(p.handled()) << name;
    // get fails the test when no reply comes within its limit or when more than one has come.
    // Whether the reply is a value or an error does not matter here.
    p.get();
  }
}

TEST(Dispatch, ArgumentErrorsAreShellStringsAndNothingRuns) {
  // Values are not converted: "yes", null and 1 are all refused as booleans, and "20" as a number.
  // Keys are case-sensitive, so "deletedata" counts as missing. A wrong JSON type reads "invalid
  // type", while an integer outside u32 reads "invalid value", as with -1 and 4294967296, one
  // above the largest u32.
  struct Case {
    const char* cmd;
    Json args;
    const char* want;
  } cases[] = {
      {"sign_out", Json::object(),
       "invalid args `deleteData` for command `sign_out`: command sign_out missing required key "
       "deleteData"},
      {"sign_out",
       {{"deleteData", "yes"}},
       "invalid args `deleteData` for command `sign_out`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"sign_out",
       {{"deleteData", nullptr}},
       "invalid args `deleteData` for command `sign_out`: invalid type: null, expected a boolean"},
      {"sign_out",
       {{"deleteData", 1}},
       "invalid args `deleteData` for command `sign_out`: invalid type: integer `1`, expected a "
       "boolean"},
      {"sign_out",
       {{"deletedata", true}},
       "invalid args `deleteData` for command `sign_out`: command sign_out missing required key "
       "deleteData"},
      {"get_sleep", Json::object(),
       "invalid args `start` for command `get_sleep`: command get_sleep missing required key "
       "start"},
      {"get_heart",
       {{"start", "2024-03-01"}},
       "invalid args `end` for command `get_heart`: command get_heart missing required key end"},
      {"get_daily_summary",
       {{"start", 20240301}, {"end", "2024-03-02"}},
       "invalid args `start` for command `get_daily_summary`: invalid type: integer `20240301`, "
       "expected a string"},
      {"list_activities",
       {{"start", "2024-03-01"}, {"end", "2024-03-02"}, {"limit", "20"}},
       "invalid args `limit` for command `list_activities`: invalid type: string \"20\", "
       "expected u32"},
      {"list_activities",
       {{"start", "2024-03-01"}, {"end", "2024-03-02"}, {"limit", -1}},
       "invalid args `limit` for command `list_activities`: invalid value: integer `-1`, "
       "expected u32"},
      {"list_activities",
       {{"start", "2024-03-01"}, {"end", "2024-03-02"}, {"limit", 4294967296ull}},
       "invalid args `limit` for command `list_activities`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"list_activities",
       {{"start", "2024-03-01"}, {"end", "2024-03-02"}, {"limit", 1.5}},
       "invalid args `limit` for command `list_activities`: invalid type: floating point `1.5`, "
       "expected u32"},
      // The table's order: start is decoded before the limit.
      {"list_activities",
       {{"end", "2024-03-02"}, {"limit", "x"}},
       "invalid args `start` for command `list_activities`: command list_activities missing "
       "required key start"},
  };
  for (const Case& c : cases) {
    AppRig rig;
    // Signed in so that a sign_out that ran despite its bad argument would have tokens to remove.
    rig.sign_in();
    IpcReply reply = rig.call(c.cmd, c.args);
    EXPECT_FALSE(reply.ok) << c.cmd;
    // Argument errors are a bare JSON string, unlike the commands' own errors, which are objects
    // with "kind" and "message".
    EXPECT_EQ(reply.json, json_text(nlohmann::ordered_json(c.want))) << c.cmd;
    // Nothing of the body ran: still signed in, no event, no database.
    EXPECT_TRUE(rig.ctx->tokens->load().value().has_value()) << c.cmd;
    EXPECT_EQ(rig.shell.timeline().size(), 1u) << c.cmd;  // the reply alone
    EXPECT_FALSE(rig.db_exists()) << c.cmd;
    EXPECT_TRUE(rig.shell.website_data_requests().empty()) << c.cmd;
  }
}

TEST(Dispatch, ExtraMembersAreIgnoredAndANullLimitIsNoLimit) {
  AppRig rig;
  // deleteData is an argument of sign_out; a member that the called command does not declare
  // causes no error.
  IpcReply status = rig.call("sync_status", Json{{"deleteData", true}, {"x", Json::array()}});
  ASSERT_TRUE(status.ok) << status.json;
  EXPECT_FALSE(value_of(status)["running"].get<bool>());

  IpcReply with_null = rig.call(
      "list_activities", Json{{"start", "2024-03-01"}, {"end", "2024-03-09"}, {"limit", nullptr}});
  IpcReply without =
      rig.call("list_activities", Json{{"start", "2024-03-01"}, {"end", "2024-03-09"}});
  ASSERT_TRUE(with_null.ok) << with_null.json;
  EXPECT_EQ(with_null.json, without.json);
  // A whole number sent as a real is still a whole number.
  IpcReply real = rig.call("list_activities",
                           Json{{"start", "2024-03-01"}, {"end", "2024-03-09"}, {"limit", 20.0}});
  // 20.0 has no fractional part and is accepted, whereas 1.5 is refused as a floating point value.
  EXPECT_TRUE(real.ok) << real.json;
}

TEST(Dispatch, SynchronousAnswersAndAnAppErrorObject) {
  AppRig rig;
  testing::PendingReply holders = rig.invoke("update_holders");
  // This command replies while the handler is still running on the main thread, so no waiting is
  // needed before checking it.
  EXPECT_TRUE(holders.replied_inline());
  EXPECT_EQ(holders.get().json, "false");
  EXPECT_TRUE(holders.get().ok);

  // The sign-in's own errors come back as the AppError object.
  IpcReply login = rig.call("start_login");
  // Either outcome of the login is accepted. Only the form of a failure is checked: kind Http,
  // with a message that begins with the network prefix.
  if (!login.ok) {
    auto v = value_of(login);
    EXPECT_EQ(v["kind"], "Http");
    EXPECT_EQ(v["message"].get<std::string>().rfind("Network error: ", 0), 0u);
  }

  // This rig never signed in, so the run is refused before it starts.
  IpcReply not_signed_in = rig.call("sync_now");
  EXPECT_FALSE(not_signed_in.ok);
  EXPECT_EQ(not_signed_in.json, R"({"kind":"NotSignedIn","message":"Not signed in"})");
}

TEST(Dispatch, AsynchronousRepliesMayComeInTheOppositeOrder) {
  AppRig rig;
  rig.sign_in();
  // The hold is placed before the call, or the profile request could pass the server before it is
  // caught.
  testing::HeldRequest held = rig.fake.hold_next(std::string(testing::FakeGarmin::kProfilePath));
  testing::PendingReply profile = rig.invoke("get_profile");
  // Once the request is held, the profile call is known to be occupying its worker. Without this
  // wait the status could simply have been the faster of two free calls.
  ASSERT_TRUE(held.wait_until_held());
  // The profile request holds its worker; the status does not wait for it.
  IpcReply status = rig.call("sync_status");
  EXPECT_TRUE(status.ok) << status.json;
  EXPECT_FALSE(profile.arrived());
  // The request must be let go before the rig is destroyed, because the destructor waits for the
  // reply to every handled call.
  held.release();
  EXPECT_TRUE(profile.get().ok) << profile.get().json;
  // Each reply is recorded before its waiter wakes, so both entries are present by now and their
  // order is that of the replies.
  EXPECT_EQ(rig.shell.timeline_names(),
            (std::vector<std::string>{"reply:sync_status", "reply:get_profile"}));
}

TEST(Dispatch, SynchronousCommandsLeaveTheMainThreadFree) {
  AppRig rig;
  // A secret store that does not answer (a locked keyring's prompt) holds
  // auth_status, not the main thread.
  std::mutex gate;
  // Locked before the store is installed, so the first load is sure to block. This thread must
  // also do the unlocking, as std::mutex requires.
  gate.lock();
  // Only load waits on the gate. Once let through it returns an empty optional, which auth_status
  // reports as signed out.
  class Blocking final : public garmin::TokenStore {
   public:
    explicit Blocking(std::mutex& m) : m_(m) {}
    Result<std::optional<garmin::StoredTokens>> load() override {
      std::lock_guard lock(m_);
      return std::optional<garmin::StoredTokens>();
    }
    Status save(const garmin::StoredTokens&) override { return {}; }
    Status clear() override { return {}; }

   private:
    std::mutex& m_;
  };
  // Replaced before the call, because the command takes its store from the context.
  rig.ctx->tokens = std::make_shared<Blocking>(gate);
  testing::PendingReply auth = rig.invoke("auth_status");
  // The main thread still answers, and so do the connection commands.
  testing::PendingReply holders = rig.invoke("update_holders");
  EXPECT_TRUE(holders.replied_inline());
  // This command needs an answer while auth_status is still blocked, so it must not wait for the
  // same worker or for the token store.
  EXPECT_TRUE(rig.call("ai_connection_status").ok);
  EXPECT_FALSE(auth.arrived());
  // Without this the get below would run into its time limit, since auth_status cannot reply
  // before load returns.
  gate.unlock();
  EXPECT_EQ(auth.get().json, R"({"signed_in":false,"expires_at":null,"client_id":null})");
}

}  // namespace
}  // namespace korvane::app
