/*
 * Builds the column values of one day from parsed replies. Each row builder first tests the
 * members that mark real data and gives none without them; after that, a missing or wrongly typed
 * member only turns its own column into NULL. Values are matched to columns by position alone, so
 * the order inside each braced list must follow the table. Resting heart rate takes more steps:
 * resting_hr_array finds the array, resting_hr_entries copies it into entries, and resting_hr_row
 * takes the entry of one day.
 */
#include "sync/daily_rows.h"

namespace korvane::sync {

namespace {

// A null `object` counts as having no text, so callers can pass the result of an earlier lookup
// unchecked. An empty string still passes, since only the type is tested.
bool has_text(const Json* object, std::string_view name) {
  const Json* v = member(object, name);
  return v != nullptr && v->is_string();
}

}  // namespace

// An element without a text date is dropped because it could not be assigned to a day. One with a
// date but no numeric "value" is kept and later gives a row whose value is NULL.
std::vector<RestingHrEntry> resting_hr_entries(const Json& array) {
  std::vector<RestingHrEntry> out;
  if (!array.is_array()) return out;
  for (const Json& element : array) {
    const Json* date = member(element, "calendarDate");
    if (date == nullptr || !date->is_string()) continue;
    // Date and JSON text are copied out, so the entries stay valid after the reply they came from
    // is gone.
    out.push_back(
        {to_real(member(element, "value")), date->get<std::string>(), compact_json(element)});
  }
  return out;
}

const Json* resting_hr_array(const Json& reply) {
  // The pointer's tokens hold no "~" or "/", so walking the members is the
  // whole of RFC 6901 that applies here.
  const Json* v =
      member(member(member(reply, "allMetrics"), "metricsMap"), "WELLNESS_RESTING_HEART_RATE");
  return v != nullptr && v->is_array() ? v : nullptr;
}

std::optional<Row> daily_summary_row(const std::string& day, const std::optional<Json>& reply) {
  // The date inside the reply only proves that there is data. It is not compared with `day`, which
  // is what the row is keyed by.
  if (!reply || !has_text(&*reply, "calendarDate")) return std::nullopt;
  const Json* r = &*reply;
  auto m = [&](const char* name) { return member(r, name); };
  // Some values change unit on the way: a distance of 5230 metres is stored as 5.23, and 75
  // intensity minutes as "01:15:00".
  return Row{
      day,
      sql(to_integer(m("minHeartRate"))),
      sql(to_integer(m("maxHeartRate"))),
      sql(to_integer(m("restingHeartRate"))),
      sql(to_integer(m("averageStressLevel"))),
      sql(to_integer(m("dailyStepGoal"))),
      sql(to_integer(m("totalSteps"))),
      sql(minutes_as_time(m("moderateIntensityMinutes"))),
      sql(minutes_as_time(m("vigorousIntensityMinutes"))),
      sql(minutes_as_time(m("intensityMinutesGoal"))),
      sql(to_real(m("floorsAscended"))),
      sql(to_real(m("floorsDescended"))),
      sql(to_real(m("userFloorsAscendedGoal"))),
      sql(to_real_scaled(m("totalDistanceMeters"), 0.001)),
      sql(to_integer(m("netCalorieGoal"))),
      sql(to_integer(m("totalKilocalories"))),
      sql(to_integer(m("bmrKilocalories"))),
      sql(to_integer(m("activeKilocalories"))),
      sql(to_integer(m("consumedKilocalories"))),
      sql(to_real(m("averageSpo2"))),
      sql(to_real(m("lowestSpo2"))),
      sql(to_real(m("avgWakingRespirationValue"))),
      sql(to_real(m("highestRespirationValue"))),
      sql(to_real(m("lowestRespirationValue"))),
      sql(to_integer(m("bodyBatteryChargedValue"))),
      sql(to_integer(m("bodyBatteryHighestValue"))),
      sql(to_integer(m("bodyBatteryLowestValue"))),
      sql(to_text(m("wellnessDescription"))),
      compact_json(*r),
  };
}

std::optional<Row> sleep_row(const std::string& day, const std::optional<Json>& reply) {
  if (!reply) return std::nullopt;
  const Json* dto = member(*reply, "dailySleepDTO");
  const Json* id = member(dto, "id");
  // A member that is present but JSON null still yields a pointer, so is_null is tested apart from
  // nullptr. A missing DTO ends here too, because its "id" lookup gives nullptr.
  if (id == nullptr || id->is_null() || !has_text(dto, "calendarDate")) return std::nullopt;
  auto m = [&](const char* name) { return member(dto, name); };
  // Without "sleepScores" or "overall" this is nullptr, and both score columns become NULL while
  // the row is still built.
  const Json* overall = member(m("sleepScores"), "overall");
  return Row{
      day,
      sql(epoch_ms_as_date_time(m("sleepStartTimestampLocal"))),
      sql(epoch_ms_as_date_time(m("sleepEndTimestampLocal"))),
      sql(seconds_as_time(m("sleepTimeSeconds"))),
      sql(seconds_as_time(m("deepSleepSeconds"))),
      sql(seconds_as_time(m("lightSleepSeconds"))),
      sql(seconds_as_time(m("remSleepSeconds"))),
      sql(seconds_as_time(m("awakeSleepSeconds"))),
      sql(to_real(m("averageSpO2Value"))),
      sql(to_real(m("averageRespirationValue"))),
      sql(to_real(m("avgSleepStress"))),
      sql(to_integer(member(overall, "value"))),
      sql(to_text(member(overall, "qualifierKey"))),
      compact_json(*reply),
  };
}

std::optional<Row> resting_hr_row(const std::string& day, const RestingHrEntry* entry) {
  // nullptr means the range reply had no entry for the day.
  if (entry == nullptr || entry->calendar_date != day) return std::nullopt;
  return Row{day, sql(entry->value), entry->raw};
}

std::optional<Row> hrv_row(const std::string& day, const std::optional<Json>& reply) {
  if (!reply) return std::nullopt;
  const Json* s = member(*reply, "hrvSummary");
  if (!has_text(s, "calendarDate")) return std::nullopt;
  // The baseline is optional: when it is absent, only the two balanced columns are NULL.
  const Json* b = member(s, "baseline");
  return Row{
      day,
      sql(to_integer(member(s, "weeklyAvg"))),
      sql(to_integer(member(s, "lastNightAvg"))),
      sql(to_integer(member(s, "lastNight5MinHigh"))),
      sql(to_integer(member(b, "balancedLow"))),
      sql(to_integer(member(b, "balancedUpper"))),
      sql(to_text(member(s, "status"))),
      compact_json(*reply),
  };
}

}  // namespace korvane::sync
