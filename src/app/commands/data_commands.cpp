/*
 * Runs range queries on the blocking pool and returns their rows as a JSON array. Both commands
 * parse the dates on the calling thread, so a bad range costs no pool task, then pass a query to
 * one shared helper that waits for the result.
 */
#include "app/commands/data_commands.h"

#include <fmt/format.h>

#include <memory>

#include "db/queries.h"

namespace korvane::app {

namespace {

constexpr const char* kReadJoinText = "read task failed: ";

template <class Query>
Result<nlohmann::ordered_json> read(AppContext& ctx, Pools& pools, Query query) {
  // The task holds its own reference to the database rather than to ctx.
  std::shared_ptr<db::Db> db = ctx.db;
  // Two layers of failure: the outer one means the task itself failed and gets the prefix above,
  // the inner one is the query's own error and passes unchanged.
  Joined<Result<nlohmann::ordered_json>> joined =
      run_on(pools.blocking, [db, query]() -> Result<nlohmann::ordered_json> {
        auto rows = db->with_reader(query);
        if (!rows) return std::move(rows).take_error();
        return db::to_json_array(*rows);
      });
  if (!joined) return AppError::database(kReadJoinText + joined.error().text);
  return std::move(joined).value();
}

}  // namespace

Result<db::DayRange> parse_date_range(std::string_view start, std::string_view end) {
  Result<db::Date> first = db::parse_day(start);
  if (!first) return std::move(first).take_error();
  Result<db::Date> last = db::parse_day(end);
  if (!last) return std::move(last).take_error();
  // Only a reversed range is refused; equal dates pass.
  if (*last < *first) {
    return AppError::invalid_input(
        fmt::format("start {} is after end {}", db::format_day(*first), db::format_day(*last)));
  }
  return db::DayRange{db::DayRange::Between{*first, *last}};
}

Result<nlohmann::ordered_json> query_days(AppContext& ctx, Pools& pools, DayQuery query,
                                          std::string_view start, std::string_view end) {
  Result<db::DayRange> range = parse_date_range(start, end);
  if (!range) return std::move(range).take_error();
  // A plain copy for the lambdas to capture by value, since they run on another thread.
  const db::DayRange r = *range;
  switch (query) {
    case DayQuery::DailySummary:
      return read(ctx, pools, [r](db::Connection& c) { return db::query_daily_summary(c, r); });
    case DayQuery::Sleep:
      return read(ctx, pools, [r](db::Connection& c) { return db::query_sleep(c, r); });
    case DayQuery::Heart:
      return read(ctx, pools, [r](db::Connection& c) { return db::query_heart(c, r); });
  }
  // Reached only by a value outside the enumerators, as every named one returns above.
  return AppError::invalid_input("unknown query");
}

Result<nlohmann::ordered_json> list_activities(AppContext& ctx, Pools& pools,
                                               std::string_view start, std::string_view end,
                                               std::optional<uint32_t> limit) {
  Result<db::DayRange> range = parse_date_range(start, end);
  if (!range) return std::move(range).take_error();
  const db::DayRange r = *range;
  // Only a missing limit gets the default; an explicit 0 goes on to the query.
  const uint32_t n = limit.value_or(kDefaultActivityLimit);
  return read(ctx, pools,
              [r, n](db::Connection& c) { return db::query_activities(c, r, std::nullopt, n); });
}

}  // namespace korvane::app
