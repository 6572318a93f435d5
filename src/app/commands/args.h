// Argument decoding of the IPC commands: each argument is looked up by its
// exact member name in the call's argument object and decoded into its type;
// members no command reads are ignored. A failure is the shell's text
// "invalid args `{arg}` for command `{cmd}`: {why}", where `why` is
// "command {cmd} missing required key {arg}" for a missing member and the
// decoder's type or range error otherwise. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/result.h"

namespace korvane::app {

// The full "invalid args" text.
struct ArgError {
  std::string text;
};

template <class T>
using Decoded = Result<T, ArgError>;

// A boolean member; JSON null is a type error.
Decoded<bool> required_bool(const nlohmann::json& args, std::string_view command,
                            std::string_view name);
// A string member; JSON null is a type error.
Decoded<std::string> required_string(const nlohmann::json& args, std::string_view command,
                                     std::string_view name);
// A whole number from 0 to 4294967295; missing or null is none.
Decoded<std::optional<uint32_t>> optional_u32(const nlohmann::json& args, std::string_view command,
                                              std::string_view name);

// How the decoder names a JSON value in its errors: "string \"yes\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace korvane::app
