// get_daily_summary, get_sleep, get_resting_hr, get_hrv.
#include <fmt/format.h>

#include "db/queries.h"
#include "mcp/params.h"
#include "mcp/tools.h"

namespace korvane::mcp {

namespace {

// The field name is passed in so that the message points at the right parameter: a `date` of "abc"
// gives "date `abc` is not a YYYY-MM-DD date".
std::variant<db::Date, ToolError> parse_date_param(const char* field, const std::string& value) {
  auto date = db::parse_day(value);
  if (!date) {
    return ToolError::invalid_params(fmt::format("{} `{}` is not a YYYY-MM-DD date", field, value));
  }
  return *date;
}

using K = db::RowField::Kind;

// The numbers follow the order of the select list in get_resting_hr, so a column added or moved
// there needs the same change here.
constexpr db::RowField kRestingHrFields[] = {
    {"day", 0, K::RequiredText},
    {"resting_heart_rate", 1, K::Real},
};

// Numbered 0 to 6 in the order of the select list in get_hrv; the two must change together. The
// day is required, and the readings and the status are declared as nullable-style kinds apart from
// it.
constexpr db::RowField kHrvFields[] = {
    {"day", 0, K::RequiredText},   {"weekly_avg", 1, K::Int},
    {"last_night_avg", 2, K::Int}, {"last_night_5min_high", 3, K::Int},
    {"baseline_low", 4, K::Int},   {"baseline_upper", 5, K::Int},
    {"status", 6, K::Text},
};

// "SELECT <columns> FROM <table> WHERE <range> ORDER BY day DESC", the
// range's dates bound as parameters; the rows as JSON text escaped for the
// tool's text.
Result<std::string> day_table_rows(db::Connection& c, const char* columns, const char* table,
                                   const db::DayRange& range,
                                   std::span<const db::RowField> fields) {
  db::WhereClause where = db::date_range_where(range, "day");
  // Column and table names cannot be bound as SQL parameters, so they are placed in the text; the
  // callers here pass string literals. Newest days come first.
  auto stmt = c.prepare(
      fmt::format("SELECT {} FROM {} WHERE {} ORDER BY day DESC", columns, table, where.text));
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind_all(where.params); !s) return s.error();
  std::string out;
  if (Status s = db::append_rows_text(*stmt, fields, db::TextForm::InString, out); !s)
    return s.error();
  return out;
}

// The steps every day-metric tool runs; `query` gets the open connection.
template <class Query>
Reply day_metric_tool(const Json& arguments, Query query) {
  // Argument errors are reported before the database is opened, but the dates are resolved after
  // it, so a missing database hides a malformed date. `query` must return text in the InString
  // form, because the result goes to tool_success_in_string.
  auto params = read_day_range_params(arguments);
  if (!params) return ToolError::from_app_error(params.error()).to_rpc();
  OpenOutcome opened = open_read_only_db();
  if (std::holds_alternative<NoData>(opened)) return tool_no_data();
  if (auto* e = std::get_if<RpcError>(&opened)) return *e;
  OpenDb& db = std::get<OpenDb>(opened);
  auto range = resolve_day_range(params->date, params->start_date, params->end_date);
  if (auto* e = std::get_if<ToolError>(&range)) return e->to_rpc();
  Result<std::string> rows = query(db.connection, std::get<db::DayRange>(range));
  if (!rows) return ToolError::from_app_error(rows.error()).to_rpc();
  return tool_success_in_string(*rows);
}

}  // namespace

// Turns the optional parameters into one range, or into the first error in the order date, start,
// end. list_activities uses it too, without a single date.
std::variant<db::DayRange, ToolError> resolve_day_range(const std::optional<std::string>& date,
                                                        const std::optional<std::string>& start,
                                                        const std::optional<std::string>& end) {
  // A single date wins: start and end are then neither used nor parsed, so even a malformed one
  // goes unreported.
  if (date) {
    auto d = parse_date_param("date", *date);
    if (auto* e = std::get_if<ToolError>(&d)) return *e;
    return db::DayRange{db::DayRange::Day{std::get<db::Date>(d)}};
  }
  std::optional<db::Date> from, until;
  if (start) {
    auto d = parse_date_param("start_date", *start);
    if (auto* e = std::get_if<ToolError>(&d)) return *e;
    from = std::get<db::Date>(d);
  }
  if (end) {
    auto d = parse_date_param("end_date", *end);
    if (auto* e = std::get_if<ToolError>(&d)) return *e;
    until = std::get<db::Date>(d);
  }
  if (from && until) {
    // Only a reversed range is refused. Equal dates pass, so 2024-03-05 to 2024-03-05 is a valid
    // range of one day.
    if (*until < *from) {
      return ToolError::invalid_params(
          fmt::format("start_date {} is after end_date {} (dates are YYYY-MM-DD)",
                      db::format_day(*from), db::format_day(*until)));
    }
    return db::DayRange{db::DayRange::Between{*from, *until}};
  }
  // With one bound the range is open on the other side, and with neither it covers all days.
  if (from) return db::DayRange{db::DayRange::From{*from}};
  if (until) return db::DayRange{db::DayRange::Until{*until}};
  return db::DayRange{db::DayRange::All{}};
}

// The query function already returns escaped row text, so it plugs into day_metric_tool without
// going through day_table_rows.
Reply get_daily_summary(const Json& arguments) {
  return day_metric_tool(arguments, [](db::Connection& c, const db::DayRange& range) {
    return db::daily_summary_text(c, range, db::TextForm::InString);
  });
}

Reply get_sleep(const Json& arguments) {
  return day_metric_tool(arguments, [](db::Connection& c, const db::DayRange& range) {
    return db::sleep_text(c, range, db::TextForm::InString);
  });
}

Reply get_resting_hr(const Json& arguments) {
  return day_metric_tool(arguments, [](db::Connection& c, const db::DayRange& range) {
    return day_table_rows(c, "day, resting_heart_rate", "resting_hr", range, kRestingHrFields);
  });
}

// The select list names the columns in the order that kHrvFields numbers them, from day at 0 to
// status at 6.
Reply get_hrv(const Json& arguments) {
  return day_metric_tool(arguments, [](db::Connection& c, const db::DayRange& range) {
    return day_table_rows(
        c,
        "day, weekly_avg, last_night_avg, last_night_5min_high, baseline_low, baseline_upper, "
        "status",
        "hrv", range, kHrvFields);
  });
}

}  // namespace korvane::mcp
