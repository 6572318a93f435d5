/*
 * Turns the two updater commands into jobs for the worker pool. The handler matches the command
 * name, checks the arguments on the calling thread and picks a body that produces the reply. A
 * shared tail then submits that body, and the answer comes from the worker, or at once when the
 * pool refuses the job.
 */
#include "app/update_commands.h"

#include <string>

#include "app/commands/reply.h"
#include "garmin/log.h"

namespace korvane::app {

namespace {
constexpr const char* kLogTarget = "korvane_lib::update";
}  // namespace

InvokeHandler make_updater_handler(std::shared_ptr<update::Updater> updater,
                                   std::shared_ptr<Pools> pools) {
  // False means the command is not an updater command and nothing was replied; true means the call
  // was taken, even when its answer is an error.
  return [updater, pools](IpcCall& call) -> bool {
    std::function<IpcReply()> body;
    if (call.cmd == "shell:updater_check") {
      body = [updater] {
        auto offer = updater->check();
        if (!offer) return text_reply(offer.error().message);
        if (!offer->has_value()) return IpcReply{true, "null"};
        return IpcReply{true, update::offer_json(**offer)};
      };
    } else if (call.cmd == "shell:updater_install") {
      auto version = call.args.find("version");
      if (version == call.args.end() || !version->is_string()) {
        call.reply(
            text_reply("invalid args `version` for command `shell:updater_install`: "
                       "a version text is required"));
        return true;
      }
      body = [updater, v = version->get<std::string>()] {
        auto installed = updater->install(v);
        if (!installed) {
          garmin::module_logger(kLogTarget)
              ->error("update to {} failed: {}", v, installed.error().message);
          return text_reply(installed.error().message);
        }
        garmin::module_logger(kLogTarget)->info("update {} installed", v);
        return IpcReply{true, "null"};
      };
    } else {
      return false;
    }
    // Copied out of the call, because the job can run after this handler has returned and `call`
    // is only a reference.
    ReplyFn reply = call.reply;
    if (!pools->workers.submit([body, reply] { reply(body()); })) {
      reply(text_reply("the update was refused: the application is shutting down"));
    }
    return true;
  };
}

}  // namespace korvane::app
