/*
 * Maps activity and split JSON to rows of SQL values. Each field is read through a tolerant
 * converter, so a missing or mistyped one becomes NULL instead of failing the row; only a missing
 * id is an error. Times are the involved part: the list entry supplies both local and GMT starts,
 * and their difference is used to move the laps' GMT times into local time. Row values are
 * positional, so their order has to follow the SQL that binds them.
 */
#include "sync/activity_rows.h"

#include <cmath>

#include "sync/date_time.h"

namespace korvane::sync {

namespace {

std::optional<DateTime> date_time_member(const Json& entry, const char* name) {
  const Json* v = member(entry, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return parse_date_time(v->get_ref<const std::string&>());
}

std::optional<std::string> stored(const std::optional<DateTime>& t) {
  if (!t) return std::nullopt;
  return format_date_time(*t);
}

// startTimeLocal plus (endTimeGMT minus startTimeGMT).
std::optional<std::string> stop_time(const Json& entry) {
  // Adding the GMT span to the local start avoids needing a time zone: local 08:00 with GMT 07:00
  // to 08:30 gives 09:30. All three times are required.
  auto local = date_time_member(entry, "startTimeLocal");
  auto start = date_time_member(entry, "startTimeGMT");
  auto end = date_time_member(entry, "endTimeGMT");
  if (!local || !start || !end) return std::nullopt;
  return stored(add_seconds(*local, (*end - *start).count()));
}

// The activity's offset of local time from UTC, in seconds.
std::optional<int64_t> local_offset(const Json& entry) {
  auto local = date_time_member(entry, "startTimeLocal");
  auto gmt = date_time_member(entry, "startTimeGMT");
  if (!local || !gmt) return std::nullopt;
  // Local 08:00 against GMT 06:00 gives 7200; places behind UTC give a negative value.
  return (*local - *gmt).count();
}

// A lap duration in seconds to whole milliseconds (toward zero); none when
// the count does not fit 64 bits.
std::optional<int64_t> duration_ms(double seconds) {
  double ms = std::trunc(seconds * 1000.0);
  // The range test has to precede the cast, because converting an out-of-range double to an
  // integer is undefined. The upper bound is 2^63 and is excluded; -2^63 itself fits. In range,
  // 12.3456 seconds becomes 12345.
  if (std::isnan(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(ms);
}

// start + ms, with start's fraction carried, down to whole seconds.
std::optional<DateTime> add_ms(const PreciseDateTime& start, int64_t ms) {
  int64_t whole = ms / 1000, rest = ms % 1000;
  // C++ division rounds toward zero, so -1500 ms splits into -1 and -500; this turns it into -2
  // and 500, keeping rest non-negative for the carry below.
  if (rest < 0) {
    rest += 1000;
    whole -= 1;
  }
  // With a start fraction of 0.7 s and 1500 ms, nanos is 1.2e9 and carry is 1, so two whole
  // seconds are added. Dropping the fraction first would give one.
  int64_t nanos = start.nanos + rest * 1'000'000;  // below 2e9
  int64_t carry = nanos / 1'000'000'000;
  int64_t total = 0;
  if (__builtin_add_overflow(whole, carry, &total)) return std::nullopt;
  return add_seconds(start.seconds, total);
}

// A UTC lap time moved into the activity's local time, stored pattern.
std::optional<std::string> lap_local(const std::optional<DateTime>& utc,
                                     const std::optional<int64_t>& offset) {
  // The UTC time is range-checked before the offset is added; a missing offset gives no local time
  // instead of falling back to UTC.
  if (!utc || !offset || !in_range(*utc)) return std::nullopt;
  return stored(add_seconds(*utc, *offset));
}

Row lap_row(const std::string& id, int64_t n, const Json& lap, std::optional<int64_t> offset) {
  const Json* duration = member(lap, "elapsedDuration");
  // A missing or non-numeric elapsedDuration falls back to duration. If that is no number either,
  // the elapsed and stop times are both NULL, while the start can still be stored.
  if (duration == nullptr || !duration->is_number()) duration = member(lap, "duration");
  if (duration != nullptr && !duration->is_number()) duration = nullptr;

  std::optional<DateTime> start, stop;
  if (const Json* text = member(lap, "startTimeGMT"); text != nullptr && text->is_string()) {
    if (auto t = parse_iso_date_time(text->get_ref<const std::string&>())) {
      // Only whole seconds are kept for the start; the stop is computed from *t, which still has
      // the fraction.
      start = t->seconds;
      if (duration != nullptr) {
        if (auto ms = duration_ms(duration->get<double>())) stop = add_ms(*t, *ms);
      }
    }
  }

  auto m = [&](const char* name) { return member(lap, name); };
  // These 17 values are bound by position to ?1 to ?17 of kLapInsertSql, so a change in one needs
  // the same change in the other.
  return Row{
      id,
      n,
      sql(lap_local(start, offset)),
      sql(lap_local(stop, offset)),
      sql(seconds_as_time(duration)),
      sql(seconds_as_time(m("movingDuration"))),
      sql(to_real_scaled(m("distance"), 0.001)),
      sql(to_integer(m("calories"))),
      sql(to_integer(m("averageHR"))),
      sql(to_integer(m("maxHR"))),
      sql(to_integer(m("averageRunCadence"))),
      sql(to_integer(m("maxRunCadence"))),
      sql(to_real_scaled(m("averageSpeed"), 3.6)),
      sql(to_real_scaled(m("maxSpeed"), 3.6)),
      sql(to_real(m("elevationGain"))),
      sql(to_real(m("elevationLoss"))),
      compact_json(lap),
  };
}

}  // namespace

const char* const kLapInsertSql =
    "INSERT INTO activity_laps (activity_id, lap, start_time, stop_time, elapsed_time,\n"
    "            moving_time, distance, calories, avg_hr, max_hr, avg_cadence, max_cadence,\n"
    "            avg_speed, max_speed, ascent, descent, raw_json)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

Result<std::string> activity_id(const Json& entry) {
  const Json* id = member(entry, "activityId");
  if (id != nullptr) {
    if (id->is_string() && !id->get_ref<const std::string&>().empty()) {
      return id->get<std::string>();
    }
    // A numeric id becomes its JSON text, so 123 and "123" name the same activity.
    if (id->is_number()) return compact_json(*id);
  }
  return AppError::http("activity list entry has no activityId");
}

std::optional<db::Date> activity_start_date(const Json& entry) {
  auto t = date_time_member(entry, "startTimeLocal");
  if (!t) return std::nullopt;
  // Floors the local time, so a start at 23:30 stays on its local day whatever the UTC date is.
  return db::Date{std::chrono::floor<std::chrono::days>(*t)};
}

std::optional<std::string> hr_zone_seconds(const Json& entry, int zone) {
  std::string name = "hrTimeInZone_" + std::to_string(zone);
  return seconds_as_time(member(entry, name));
}

Row activity_params(const std::string& id, const Json& e) {
  auto m = [&](const char* name) { return member(e, name); };
  // Order matters here as well, and the monostate holds the place of a column with no source.
  // Nested lookups accept a null parent, so a missing eventType simply gives NULL. Scaling turns a
  // distance of 5000 into 5 and a speed of 2.5 into 9.
  return Row{
      id,
      sql(to_text(m("activityName"))),
      sql(to_text(m("description"))),
      sql(to_text(member(m("eventType"), "typeKey"))),
      sql(to_integer(m("lapCount"))),
      sql(to_text(member(m("activityType"), "typeKey"))),
      std::monostate{},  // sub_sport: not in the list entry
      sql(to_real(m("activityTrainingLoad"))),
      sql(to_real(m("aerobicTrainingEffect"))),
      sql(to_real(m("anaerobicTrainingEffect"))),
      sql(stored(date_time_member(e, "startTimeLocal"))),
      sql(stop_time(e)),
      sql(seconds_as_time(m("elapsedDuration"))),
      sql(seconds_as_time(m("movingDuration"))),
      sql(to_real_scaled(m("distance"), 0.001)),
      sql(to_integer(m("calories"))),
      sql(to_integer(m("averageHR"))),
      sql(to_integer(m("maxHR"))),
      sql(to_real(m("avgRespirationRate"))),
      sql(to_real(m("maxRespirationRate"))),
      sql(to_integer(m("averageRunningCadenceInStepsPerMinute"))),
      sql(to_integer(m("maxRunningCadenceInStepsPerMinute"))),
      sql(to_real_scaled(m("averageSpeed"), 3.6)),
      sql(to_real_scaled(m("maxSpeed"), 3.6)),
      sql(to_real(m("elevationGain"))),
      sql(to_real(m("elevationLoss"))),
      sql(to_real(m("maxTemperature"))),
      sql(to_real(m("minTemperature"))),
      sql(to_real(m("startLatitude"))),
      sql(to_real(m("startLongitude"))),
      sql(to_real(m("endLatitude"))),
      sql(to_real(m("endLongitude"))),
      sql(hr_zone_seconds(e, 1)),
      sql(hr_zone_seconds(e, 2)),
      sql(hr_zone_seconds(e, 3)),
      sql(hr_zone_seconds(e, 4)),
      sql(hr_zone_seconds(e, 5)),
      compact_json(e),
  };
}

std::vector<Row> lap_rows(const std::string& id, const Json& entry,
                          const std::optional<Json>& splits) {
  std::vector<Row> out;
  // No reply and a reply without a lap array both give an empty list, not an error.
  if (!splits) return out;
  const Json* laps = member(*splits, "lapDTOs");
  if (laps == nullptr || !laps->is_array()) return out;
  auto offset = local_offset(entry);
  int64_t n = 0;
  // Laps are numbered from 0 in array order.
  for (const Json& lap : *laps) out.push_back(lap_row(id, n++, lap, offset));
  return out;
}

}  // namespace korvane::sync
