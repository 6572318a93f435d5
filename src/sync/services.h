// SyncServices: the application-wide objects a sync run and the scheduler
// use (the database, the token store, the DI client, the REST client, the
// session, the event sink, the clock and the sleeper). The desktop start-up
// builds them once and hands them to the SyncManager; a run keeps its own
// references while it runs. Every member is thread-safe by its own contract.
#pragma once

#include <memory>

#include "db/db.h"
#include "garmin/clock.h"
#include "garmin/diauth.h"
#include "garmin/garmin_api.h"
#include "garmin/session.h"
#include "garmin/token_store.h"
#include "sync/event_sink.h"

namespace korvane::sync {

inline constexpr const char* kAuthExpiredEvent = "auth://expired";

struct SyncServices {
  std::shared_ptr<db::Db> db;
  std::shared_ptr<garmin::TokenStore> tokens;
  std::shared_ptr<garmin::DiAuthClient> auth;
  std::shared_ptr<garmin::GarminApi> api;
  std::shared_ptr<garmin::Session> session;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<garmin::Clock> clock;
  std::shared_ptr<garmin::Sleeper> sleeper;
};

}  // namespace korvane::sync
