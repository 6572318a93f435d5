// Sync bookkeeping (the sync_state key/value table), the generic row upsert
// and the row counts. Each works on a connection the caller holds and takes
// part in the caller's transaction; none begins or ends one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema.h"
#include "db/sqlite.h"

namespace korvane::db {

// The sync_state keys.
inline constexpr const char* kOwnerProfileId = "owner_profile_id";
inline constexpr const char* kLastAttemptStartedAt = "last_attempt_started_at";
inline constexpr const char* kLastAttemptFinishedAt = "last_attempt_finished_at";
inline constexpr const char* kLastSuccessAt = "last_success_at";
inline constexpr const char* kLastError = "last_error";
inline constexpr const char* kActivitiesSyncedAt = "activities_synced_at";
inline constexpr const char* kFirstSyncCompletedAt = "first_sync_completed_at";

Result<std::optional<std::string>> get_state(Connection& c, std::string_view key);
Status set_state(Connection& c, std::string_view key, std::string_view value,
                 std::string_view updated_at);
Status delete_state(Connection& c, std::string_view key);

// Inserts a row, or overwrites every column but the first (the key) of an
// existing one. `values` holds one value per column of `table`, in order.
Status upsert(Connection& c, const TableColumns& table, const std::vector<SqlValue>& values);

// The statement text that upsert prepares for `table`.
std::string upsert_sql(const TableColumns& table);

// One of the fixed count queries, as a signed 64-bit integer.
Result<int64_t> count(Connection& c, CountQuery query);

}  // namespace korvane::db
