/*
 * Runs a sync manager call on the blocking pool, waits for it and folds both ways it can fail into
 * one Result.
 */
#include "app/commands/sync_commands.h"

#include <memory>

namespace korvane::app {

namespace {

Result<nlohmann::ordered_json> status_reply(Joined<Result<sync::SyncStatus>> joined,
                                            const char* join_text) {
  // The outer layer fails when the task gave no result; the inner one carries the manager's own
  // error, passed on unchanged.
  if (!joined) return AppError::database(join_text + joined.error().text);
  if (!*joined) return joined->error();
  return sync::to_json(joined->value());
}

}  // namespace

Result<nlohmann::ordered_json> sync_now(AppContext& ctx, Pools& pools) {
  // The task holds its own reference, so the manager lives as long as the lambda does.
  std::shared_ptr<sync::SyncManager> manager = ctx.sync;
  return status_reply(run_on(pools.blocking, [manager] { return manager->start(); }),
                      "sync start task failed: ");
}

Result<nlohmann::ordered_json> sync_status(AppContext& ctx, Pools& pools) {
  std::shared_ptr<sync::SyncManager> manager = ctx.sync;
  return status_reply(run_on(pools.blocking, [manager] { return manager->status(); }),
                      "status task failed: ");
}

}  // namespace korvane::app
