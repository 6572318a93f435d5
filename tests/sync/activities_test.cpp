// The activities phase on its own against the fake Garmin server: where
// paging stops on a first and on a later pass.
#include <gtest/gtest.h>

#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "sync/activities_sync.h"
#include "sync/garmin_calls.h"
#include "sync_stack.h"

namespace korvane::sync {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kListPath = "/activitylist-service/activities/search/activities";

// A later pass pages back to two days before the newest stored start; a
// first pass, or one without a readable newest start, pages to the floor.
// The list holds a full first page whose earliest entry is on `earliest`
// and a second page of one entry from January.
TEST(ActivitiesPass, PagingStopsTwoDaysBeforeTheNewestStoredStart) {
  using Pages = std::vector<std::string>;
  struct Case {
    const char* name;
    bool synced_before;                 // "activities_synced_at" present
    std::optional<std::string> newest;  // start_time of a stored activity
    const char* earliest;
    Pages pages;  // the list offsets requested
  } cases[] = {
      {"first pass: to the floor", false, "2026-03-10 18:00:00", "2026-03-07", {"0", "50", "51"}},
      {"earliest on the start date", true, "2026-03-10 18:00:00", "2026-03-08", {"0", "50"}},
      {"earliest a day before the start", true, "2026-03-10 18:00:00", "2026-03-07", {"0"}},
      {"nothing stored: the floor", true, std::nullopt, "2026-03-07", {"0", "50", "51"}},
      {"unreadable newest: the floor",
       true,
       "2026-03-10T18:00:00",
       "2026-03-07",
       {"0", "50", "51"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SyncStack stack;
    const db::Date today = db::parse_day("2026-03-12").value();
    stack.time.clock->set_today(today);
    std::vector<Json> list;
    for (int i = 0; i < 51; ++i) {
      std::string day = i < 49 ? "2026-03-12" : i == 49 ? c.earliest : "2026-01-01";
      list.push_back(testing::sample_activity(1000 + i, day + " 07:30:00", i));
    }
    stack.fake.set_activities(list);
    {
      auto conn = stack.open();
      if (c.synced_before) {
        ASSERT_TRUE(db::set_state(conn, db::kActivitiesSyncedAt, "2026-03-11T06:00:00Z", "x"));
      }
      if (c.newest) {
        testing::insert_row(conn, db::kActivitiesTable,
                            {{"activity_id", std::string("1")}, {"start_time", *c.newest}});
      }
    }

    GarminCalls garmin(stack.services, {});
    std::atomic<bool> cancel{false};
    PhaseContext ctx{*stack.services.db, garmin, *stack.services.clock, cancel};
    Status s = activities::sync_activities(ctx, today, nullptr);
    ASSERT_TRUE(s) << s.error().display();

    Pages pages;
    for (const auto& r : stack.fake.requests_to(kListPath)) pages.push_back(r.params.at("start"));
    EXPECT_EQ(pages, c.pages);
    auto conn = stack.open();
    // Every entry of the pages read is stored.
    const int64_t listed = c.pages.size() == 1 ? 50 : 51;
    EXPECT_EQ(testing::scalar(conn, "SELECT count(*) FROM activities WHERE activity_id != '1'"),
              listed);
  }
}

}  // namespace
}  // namespace korvane::sync
