// The fake Garmin server serves the sync engine's endpoints as the Garmin
// client requests them (so the sync suites can rely on it).
#include "fake_garmin/fake_garmin.h"

#include <gtest/gtest.h>

#include "rig.h"

namespace korvane::testing {
namespace {

// Each test starts signed in, because get goes through the rig's session, which is handed the
// token store. Without that first sign_in the store would hold no tokens for the requests.
struct FakeEndpoints : ::testing::Test {
  Rig rig;
  void SetUp() override { rig.sign_in(); }
  Result<std::optional<Json>> get(const std::vector<std::string>& segments,
                                  const garmin::Pairs& query = {}) {
    auto url = rig.api.url(segments, query);
    EXPECT_TRUE(url);
    return rig.get(*url);
  }
};

TEST_F(FakeEndpoints, DailyMetrics) {
  // The last argument is the number of activities, zero here because this test reads daily metrics
  // alone.
  rig.fake.fill_sample_data("2026-01-01", "2026-03-01", 0);
  auto summary = get({"usersummary-service", "usersummary", "daily", "runner"},
                     {{"calendarDate", "2026-02-10"}});
  // The outer Result tells whether the request worked and the inner optional whether it brought
  // JSON, so both are checked before the double dereference.
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((**summary)["calendarDate"], "2026-02-10");
  auto sleep = get({"wellness-service", "wellness", "dailySleepData", "runner"},
                   {{"date", "2026-02-10"}, {"nonSleepBufferMinutes", "60"}});
  ASSERT_TRUE(sleep && *sleep);
  EXPECT_EQ((**sleep)["dailySleepDTO"]["calendarDate"], "2026-02-10");
  EXPECT_FALSE((**sleep)["dailySleepDTO"]["id"].is_null());
  auto hrv = get({"hrv-service", "hrv", "2026-02-10"});
  ASSERT_TRUE(hrv && *hrv);
  EXPECT_EQ((**hrv)["hrvSummary"]["calendarDate"], "2026-02-10");
  auto rhr = get({"userstats-service", "wellness", "daily", "runner"},
                 {{"fromDate", "2026-02-01"}, {"untilDate", "2026-02-28"}, {"metricId", "60"}});
  ASSERT_TRUE(rhr && *rhr);
  const Json& list = (**rhr)["allMetrics"]["metricsMap"]["WELLNESS_RESTING_HEART_RATE"];
  // Both dates are inclusive: 1 to 28 February gives 28 entries, oldest first.
  ASSERT_EQ(list.size(), 28u);
  EXPECT_EQ(list[0]["calendarDate"], "2026-02-01");
  EXPECT_TRUE(list[0]["value"].is_number());

  // A day without data, a wrong display name, a missing parameter.
  auto none = get({"hrv-service", "hrv", "2025-12-31"});
  ASSERT_TRUE(none);
  // A day outside the filled range is a success without a value, so callers can tell "no data"
  // from a failure.
  EXPECT_FALSE(*none);
  EXPECT_EQ(get({"usersummary-service", "usersummary", "daily", "someone"},
                {{"calendarDate", "2026-02-10"}})
                .error(),
            AppError::garmin(403, "Forbidden"));
  // The sleep request that worked above, now without nonSleepBufferMinutes, is refused.
  EXPECT_EQ(
      get({"wellness-service", "wellness", "dailySleepData", "runner"}, {{"date", "2026-02-10"}})
          .error(),
      AppError::garmin(400, "Bad Request"));
}

TEST_F(FakeEndpoints, ActivityPagesAndSplits) {
  auto ids = rig.fake.fill_sample_data("2026-02-01", "2026-03-01", 120);
  ASSERT_EQ(ids.size(), 120u);
  size_t seen = 0;
  for (int start : {0, 50, 100, 120}) {
    auto page = get({"activitylist-service", "activities", "search", "activities"},
                    {{"start", std::to_string(start)}, {"limit", "50"}});
    ASSERT_TRUE(page && *page);
    ASSERT_TRUE((**page).is_array());
    // With 120 activities the pages hold 50, 50, 20 and 0. A start equal to the total still gives
    // an empty array, not a missing value.
    EXPECT_EQ((**page).size(), start == 100 ? 20u : start == 120 ? 0u : 50u);
    seen += (**page).size();
  }
  EXPECT_EQ(seen, 120u);
  auto first = get({"activitylist-service", "activities", "search", "activities"},
                   {{"start", "0"}, {"limit", "1"}});
  // The list runs newest first, and the last day of the filled range is included.
  EXPECT_EQ((**first)[0]["startTimeLocal"], "2026-03-01 07:30:00");
  // The activity ID is a JSON number, so dump gives bare digits that compare equal to the string
  // in ids.
  EXPECT_EQ((**first)[0]["activityId"].dump(), ids[0]);

  auto splits = get({"activity-service", "activity", ids[0], "splits"});
  ASSERT_TRUE(splits && *splits);
  EXPECT_EQ((**splits)["lapDTOs"].size(), 3u);
  // The same start as 07:30 local time above, one hour earlier in GMT.
  EXPECT_EQ((**splits)["lapDTOs"][0]["startTimeGMT"], "2026-03-01T06:30:00.0");
  EXPECT_EQ(get({"activity-service", "activity", "1", "splits"}).error().status(), 404);
}

}  // namespace
}  // namespace korvane::testing
