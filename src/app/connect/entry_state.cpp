/*
 * Walks from the root to the named entry and its args to settle who owns it, and compares the
 * whole entry only when it is the application's own.
 */
#include "app/connect/entry_state.h"

#include "app/connect/server_entry.h"

namespace korvane::connect {

EntryState entry_state(const ConfigFile& config, std::string_view name,
                       const std::filesystem::path& executable) {
  const JsonValue* servers = config.root.find(kServersKey);
  if (servers == nullptr || !servers->is_object()) return EntryState::Absent;
  const JsonValue* entry = servers->find(name);
  if (entry == nullptr) return EntryState::Absent;
  if (!entry->is_object()) return EntryState::Foreign;
  const JsonValue* args = entry->find("args");
  if (args == nullptr || !args->is_array()) return EntryState::Foreign;
  bool own = false;
  // One matching string anywhere in the array is enough; elements that are not strings are passed
  // over.
  for (const JsonValue& arg : args->elements()) {
    if (arg.is_string() && arg.text() == kStdioArg) own = true;
  }
  if (!own) return EntryState::Foreign;
  return same_value(*entry, server_entry(executable)) ? EntryState::Matches : EntryState::Differs;
}

}  // namespace korvane::connect
