/*
 * Turns constant tables of parameter fields and tool texts into one route per tool, then answers
 * listing and calling from those routes. The constructor first builds the schemas as members; each
 * route then points at one of them, so tools with the same parameters share a schema. Listing
 * copies the schemas into its result. Calling matches the name, makes sure there is an arguments
 * value and passes it on to the handler without checking it against the schema, which only tells
 * the client what to send.
 */
#include "mcp/tool_registry.h"

#include <algorithm>

#include "mcp/tools.h"

namespace korvane::mcp {

namespace {

constexpr std::string_view kJsonSchemaDraft = "https://json-schema.org/draft/2020-12/schema";

// A field of a parameter type, as its schema announces it.
struct FieldSpec {
  // The two text kinds carry no default, so input_schema reads default_int only for
  // Int64WithDefault and default_bool only for BoolWithDefault.
  enum class Kind { OptionalText, RequiredText, Int64WithDefault, BoolWithDefault };
  const char* name;
  Kind kind;
  const char* description;
  int64_t default_int = 0;
  bool default_bool = false;
};

struct ParamsSpec {
  const char* title;
  std::vector<FieldSpec> fields;
};

using K = FieldSpec::Kind;

// All three fields are optional, so this schema has no `required` member and an empty arguments
// object satisfies it.
const ParamsSpec kDayRangeParams = {
    "DayRangeParams",
    {{"date", K::OptionalText,
      "One day (YYYY-MM-DD, inclusive). Wins over `start_date` and `end_date`."},
     {"start_date", K::OptionalText, "First day of a range (YYYY-MM-DD, inclusive)."},
     {"end_date", K::OptionalText, "Last day of a range (YYYY-MM-DD, inclusive)."}}};

// The cap of 100 stands only in the description. The schema sets no `maximum`, so a limit of 500
// still matches it. The trailing 20 is default_int.
const ParamsSpec kListActivitiesParams = {
    "ListActivitiesParams",
    {{"start_date", K::OptionalText, "Earliest activity date (YYYY-MM-DD, inclusive)."},
     {"end_date", K::OptionalText, "Latest activity date (YYYY-MM-DD, inclusive)."},
     {"sport", K::OptionalText, "Sport to filter on, as stored (for example `running`)."},
     {"limit", K::Int64WithDefault, "Maximum rows to return; values above 100 are capped at 100.",
      20}}};

// Fields are filled by position: the 0 takes the place of default_int so that `true` lands in
// default_bool.
const ParamsSpec kGetActivityParams = {
    "GetActivityParams",
    {{"activity_id", K::RequiredText, "The activity id."},
     {"include_laps", K::BoolWithDefault, "Include the lap rows (default true).", 0, true}}};

// The schema of a parameter type: an optional field without default gets
// "null" added to its type, a field with a default keeps its type and gets
// `default` after its description; only fields with neither are required.
Json input_schema(const ParamsSpec& spec) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const FieldSpec& f : spec.fields) {
    Json field = Json::object();
    switch (f.kind) {
      case K::OptionalText:
        // Yields ["string","null"], so a client may leave the field out or send an explicit null.
        field["type"] = Json::array({"string", "null"});
        field["description"] = f.description;
        break;
      case K::RequiredText:
        field["type"] = "string";
        field["description"] = f.description;
        // No other kind gets here. For kGetActivityParams the list ends up as ["activity_id"].
        required.push_back(f.name);
        break;
      case K::Int64WithDefault:
        field["type"] = "integer";
        field["format"] = "int64";
        field["description"] = f.description;
        field["default"] = f.default_int;
        break;
      case K::BoolWithDefault:
        field["type"] = "boolean";
        field["description"] = f.description;
        field["default"] = f.default_bool;
        break;
    }
    properties[f.name] = std::move(field);
  }
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // With no required field the member is left out instead of being written as an empty array.
  if (!required.empty()) schema["required"] = std::move(required);
  schema["title"] = spec.title;
  schema["$schema"] = kJsonSchemaDraft;
  return schema;
}

// The four day-metric tools share all but the opening words.
#define KORVANE_DAY_TOOL_DESCRIPTION(what)                                                      \
  what " for one day or a date range. Dates are YYYY-MM-DD. `date` wins over "                  \
       "`start_date`/`end_date`; a lone bound is open-ended; no arguments returns the full "    \
       "history. Durations given as HH:MM:SS also come with a `*_seconds` value next to them; " \
       "`day` is plain YYYY-MM-DD."

// Selects one of the registry's schema members. A new value also needs a case in the constructor's
// switch, or its route would keep a null schema.
enum class Params { DayRange, ListActivities, GetActivity, None };

// Both views refer to string literals, so the routes can copy the views and stay valid for the
// life of the program.
struct ToolSpec {
  std::string_view name;
  std::string_view description;
  Params params;
  ToolHandler handler;
};

// The tools, in the order the registry is built.
constexpr ToolSpec kTools[] = {
    {"get_daily_summary", KORVANE_DAY_TOOL_DESCRIPTION("Return daily summary metrics"),
     Params::DayRange, &get_daily_summary},
    {"get_sleep", KORVANE_DAY_TOOL_DESCRIPTION("Return sleep metrics"), Params::DayRange,
     &get_sleep},
    {"get_resting_hr", KORVANE_DAY_TOOL_DESCRIPTION("Return resting heart rate"), Params::DayRange,
     &get_resting_hr},
    {"get_hrv", KORVANE_DAY_TOOL_DESCRIPTION("Return heart rate variability metrics"),
     Params::DayRange, &get_hrv},
    {"list_activities",
     "List Garmin activities with optional date range, sport, and row limit filters. Dates are "
     "YYYY-MM-DD.",
     Params::ListActivities, &list_activities},
    {"get_activity", "Return one Garmin activity by id, optionally including lap summaries.",
     Params::GetActivity, &get_activity},
    {"get_data_overview",
     "List discovered GarminDB files with table counts and date ranges. Here that is the one "
     "database, garmin.db.",
     Params::None, &get_data_overview},
    {"get_sync_status",
     "Return the last Garmin sync run and how fresh the data is, or null if no sync has been "
     "attempted.\n\n"
     "`latest_data` gives the most recent day with data per metric. Garmin dates overnight "
     "metrics by the morning you wake up, so sleep, resting HR and HRV for day D cover the night "
     "ending on the morning of D. `provisional_days` were fetched before the day ended and may "
     "still change (resting HR especially); they are re-fetched on the next sync. A successful "
     "sync whose `latest_data` lags today means Garmin Connect had no newer data at sync time, "
     "not that the sync was skipped.",
     Params::None, &get_sync_status},
};

#undef KORVANE_DAY_TOOL_DESCRIPTION

}  // namespace

// Routes hold the addresses of this object's own schema members, so the registry must stay where
// it was built; that is why the class cannot be copied. The schemas have to be complete before the
// first listing, which reads them through those pointers.
ToolRegistry::ToolRegistry()
    : day_range_schema_(input_schema(kDayRangeParams)),
      list_activities_schema_(input_schema(kListActivitiesParams)),
      get_activity_schema_(input_schema(kGetActivityParams)) {
  // Made by hand because input_schema would also add a title and `$schema`, which the schema for
  // tools without parameters does not carry.
  no_params_schema_ = Json::object();
  no_params_schema_["type"] = "object";
  no_params_schema_["properties"] = Json::object();
  for (const ToolSpec& t : kTools) {
    // Each Params value has a case below, so the null never reaches a route. list_result relies on
    // this and dereferences the pointer unchecked.
    const Json* schema = nullptr;
    switch (t.params) {
      case Params::DayRange: schema = &day_range_schema_; break;
      case Params::ListActivities: schema = &list_activities_schema_; break;
      case Params::GetActivity: schema = &get_activity_schema_; break;
      case Params::None: schema = &no_params_schema_; break;
    }
    routes_.push_back(ToolRoute{t.name, t.description, schema, t.handler});
  }
}

// Sorts pointers, not the routes, so routes() keeps the order of kTools. For example, get_activity
// is sixth in that table but comes first in the listing.
Json ToolRegistry::list_result() const {
  std::vector<const ToolRoute*> sorted;
  for (const ToolRoute& r : routes_) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(),
            [](const ToolRoute* a, const ToolRoute* b) { return a->name < b->name; });
  Json tools = Json::array();
  for (const ToolRoute* r : sorted) {
    Json tool = Json::object();
    tool["name"] = r->name;
    tool["description"] = r->description;
    // A deep copy: the result owns its JSON, and the four day tools each carry the full schema
    // although they share one member.
    tool["inputSchema"] = *r->input_schema;
    tools.push_back(std::move(tool));
  }
  Json result = Json::object();
  result["tools"] = std::move(tools);
  return result;
}

// A missing name, a name that is not a string and an unknown name all give the same error, and no
// handler runs.
Reply ToolRegistry::call(const Json& params) const {
  // The method table admits only params with a string `name` and an
  // `arguments` object, null or nothing.
  auto name_member = params.find("name");
  if (name_member == params.end() || !name_member->is_string()) {
    return RpcError{kInvalidParams, "tool not found", {}};
  }
  const std::string& name = name_member->get_ref<const std::string&>();
  // A linear search with exact, case-sensitive comparison; the table is small and built once.
  auto route = std::find_if(routes_.begin(), routes_.end(),
                            [&](const ToolRoute& r) { return r.name == name; });
  if (route == routes_.end()) return RpcError{kInvalidParams, "tool not found", {}};
  auto arguments = params.find("arguments");
  // Missing and null arguments both become an empty object, so a handler can look up members
  // without first testing for null. The temporary lives until the handler returns.
  if (arguments == params.end() || arguments->is_null()) return route->handler(Json::object());
  return route->handler(*arguments);
}

}  // namespace korvane::mcp
