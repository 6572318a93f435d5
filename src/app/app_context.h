// AppContext: the application-wide objects that the desktop start-up builds
// once and every command, task and event handler uses: the six singletons
// (database, token store, DI client, REST client, session, sync manager),
// the window shell, and the values fixed at start-up. Built on the main
// thread before the event loop starts and never changed afterwards; every
// member is thread-safe by its own contract, and the shell's main-thread
// rules are its own (app/shell.h).
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/connect/connect_error.h"
#include "app/pools.h"
#include "app/shell.h"
#include "db/db.h"
#include "garmin/clock.h"
#include "garmin/diauth.h"
#include "garmin/garmin_api.h"
#include "garmin/session.h"
#include "garmin/settings.h"
#include "garmin/token_store.h"
#include "sync/event_sink.h"
#include "sync/sync_manager.h"

namespace korvane::app {

struct AppContext {
  std::shared_ptr<db::Db> db;
  std::shared_ptr<garmin::TokenStore> tokens;
  std::shared_ptr<garmin::DiAuthClient> auth;
  std::shared_ptr<garmin::GarminApi> api;
  std::shared_ptr<garmin::Session> session;
  std::shared_ptr<sync::SyncManager> sync;
  // The shell; it outlives every command and task.
  Shell* shell = nullptr;
  // Events of the engine, the session and the sign-in, to every window.
  std::shared_ptr<sync::EventSink> events;
  // The hosts, identifiers, clock and sleeper the Garmin objects were built
  // with (the sign-in uses them too).
  garmin::GarminSettings garmin;
  // What resolve_executable() gave at start-up (or what a test injects):
  // the program the Claude Desktop connection names.
  connect::Outcome<std::filesystem::path> executable{std::filesystem::path{}};
  // The sign-in window's persistent web context.
  std::filesystem::path login_data_dir;
  // Certificates the sign-in window trusts for one host each: set only by a
  // test program (the fake Garmin server's); empty in the shipped module.
  std::vector<TrustedCertificate> login_trusted_certificates;
  // The worker and blocking pools the commands and tasks run on; when none
  // is given, make_invoke_handler makes its own.
  std::shared_ptr<Pools> pools;
};

}  // namespace korvane::app
