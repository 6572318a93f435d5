#include "app/commands/dispatch.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "app/commands/account_commands.h"
#include "app/commands/args.h"
#include "app/commands/connection_commands.h"
#include "app/commands/data_commands.h"
#include "app/commands/reply.h"
#include "app/commands/sign_out.h"
#include "app/commands/sync_commands.h"
#include "app/login/start_login.h"
#include "app/pools.h"

namespace korvane::app {

namespace {

// Where a command's body runs. The commands that the page treats as
// synchronous (no arguments, one small piece of work) keep their replies but
// do their secret-store and file work on the blocking pool, so a keyring's
// unlock prompt never freezes the window; the four connection commands go
// through the serial lane, so edits of Claude Desktop's file never overlap.
enum class Runs {
  Main,      // inside the handler, on the main thread
  Blocking,  // as a task of the blocking pool
  Serial,    // on the serial lane of the blocking pool, one at a time
  Worker,    // as a task of the worker pool
};

struct Invocation {
  const std::shared_ptr<AppContext>& ctx;
  Pools& pools;
  std::string_view command;
  const nlohmann::json& args;
};

using Body = IpcReply (*)(const Invocation&);

struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

IpcReply days(const Invocation& in, DayQuery query) {
  Decoded<std::string> start = required_string(in.args, in.command, "start");
  if (!start) return text_reply(start.error().text);
  Decoded<std::string> end = required_string(in.args, in.command, "end");
  if (!end) return text_reply(end.error().text);
  return result_reply(query_days(*in.ctx, in.pools, query, *start, *end));
}

constexpr std::array<Command, 16> kCommands = {{
    {"start_login", Runs::Main,
     [](const Invocation& in) {
       Status started = start_login(in.ctx);
       return started ? value_reply(nullptr) : error_reply(started.error());
     }},
    {"auth_status", Runs::Blocking,
     [](const Invocation& in) { return result_reply(auth_status(*in.ctx)); }},
    {"refresh_token", Runs::Worker,
     [](const Invocation& in) { return result_reply(refresh_token(*in.ctx)); }},
    {"get_profile", Runs::Worker,
     [](const Invocation& in) { return result_reply(get_profile(*in.ctx)); }},
    {"sign_out", Runs::Worker,
     [](const Invocation& in) {
       Decoded<bool> delete_data = required_bool(in.args, in.command, "deleteData");
       if (!delete_data) return text_reply(delete_data.error().text);
       Result<SignOutResult> result = sign_out(*in.ctx, in.pools, *delete_data);
       return result ? value_reply(to_json(*result)) : error_reply(result.error());
     }},
    {"sync_now", Runs::Worker,
     [](const Invocation& in) { return result_reply(sync_now(*in.ctx, in.pools)); }},
    {"sync_status", Runs::Worker,
     [](const Invocation& in) { return result_reply(sync_status(*in.ctx, in.pools)); }},
    // Nothing holds the executable on this platform: false at once.
    {"update_holders", Runs::Main, [](const Invocation&) { return value_reply(false); }},
    {"get_daily_summary", Runs::Worker,
     [](const Invocation& in) { return days(in, DayQuery::DailySummary); }},
    {"get_sleep", Runs::Worker, [](const Invocation& in) { return days(in, DayQuery::Sleep); }},
    {"get_heart", Runs::Worker, [](const Invocation& in) { return days(in, DayQuery::Heart); }},
    {"list_activities", Runs::Worker,
     [](const Invocation& in) {
       Decoded<std::string> start = required_string(in.args, in.command, "start");
       if (!start) return text_reply(start.error().text);
       Decoded<std::string> end = required_string(in.args, in.command, "end");
       if (!end) return text_reply(end.error().text);
       Decoded<std::optional<uint32_t>> limit = optional_u32(in.args, in.command, "limit");
       if (!limit) return text_reply(limit.error().text);
       return result_reply(list_activities(*in.ctx, in.pools, *start, *end, *limit));
     }},
    {"mcp_client_snippet", Runs::Serial,
     [](const Invocation& in) { return result_reply(mcp_client_snippet(*in.ctx)); }},
    {"ai_connection_status", Runs::Serial,
     [](const Invocation& in) { return result_reply(ai_connection_status(*in.ctx)); }},
    {"connect_claude_desktop", Runs::Serial,
     [](const Invocation& in) { return result_reply(connect_claude_desktop(*in.ctx)); }},
    {"disconnect_claude_desktop", Runs::Serial,
     [](const Invocation& in) { return result_reply(disconnect_claude_desktop(*in.ctx)); }},
}};

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

constexpr const char* kStoppingText = "the application is shutting down";

// Runs the body and sends its reply; an exception (never expected) still
// gets a reply.
void run_body(const Command& command, const std::shared_ptr<AppContext>& ctx, Pools& pools,
              const nlohmann::json& args, const ReplyFn& reply) {
  IpcReply out;
  try {
    out = command.body(Invocation{ctx, pools, command.name, args});
  } catch (const std::exception& e) {
    out = text_reply(std::string("command ") + std::string(command.name) + " failed: " + e.what());
  } catch (...) {
    out = text_reply(std::string("command ") + std::string(command.name) + " failed");
  }
  reply(std::move(out));
}

}  // namespace

InvokeHandler make_invoke_handler(std::shared_ptr<AppContext> ctx) {
  std::shared_ptr<Pools> pools = ctx->pools ? ctx->pools : make_pools();
  return [ctx = std::move(ctx), pools = std::move(pools)](IpcCall& call) -> bool {
    const Command* command = find_command(call.cmd);
    if (command == nullptr) return false;

    if (command->runs == Runs::Main) {
      run_body(*command, ctx, *pools, call.args, call.reply);
      return true;
    }
    PoolTask task = [command, ctx, pools, args = std::move(call.args), reply = call.reply] {
      run_body(*command, ctx, *pools, args, reply);
    };
    bool queued = false;
    switch (command->runs) {
      case Runs::Blocking: queued = pools->blocking.submit(std::move(task)); break;
      case Runs::Serial: queued = pools->serial.submit(std::move(task)); break;
      case Runs::Worker:
      case Runs::Main: queued = pools->workers.submit(std::move(task)); break;
    }
    if (!queued) call.reply(text_reply(kStoppingText));
    return true;
  };
}

}  // namespace korvane::app
