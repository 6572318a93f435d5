// Recognising and judging an entry of Claude Desktop's server table. Pure
// functions over a read configuration; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/connect/config_file.h"

namespace korvane::connect {

enum class EntryState {
  Absent,   // no "mcpServers", or no member of that name in it
  Foreign,  // not an object, or its "args" hold no "--mcp-stdio" string
  Matches,  // the application's own entry, equal to server_entry(executable)
  Differs,  // the application's own entry, not equal to it
};

inline bool is_own(EntryState s) { return s == EntryState::Matches || s == EntryState::Differs; }

// The state of the member `name` of "mcpServers". For the legacy name pass an
// empty executable path: only own versus not own matters there.
EntryState entry_state(const ConfigFile& config, std::string_view name,
                       const std::filesystem::path& executable);

}  // namespace korvane::connect
