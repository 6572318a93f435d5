// The tool registry: the eight tools with their names, descriptions and
// input schemas, `tools/list` and `tools/call`. Built once with the server
// and only read afterwards, by the one thread that serves the protocol.
#pragma once

#include <string_view>
#include <vector>

#include "mcp/jsonrpc.h"

namespace korvane::mcp {

// A tool body: the call's arguments object in, the tool result or error out.
using ToolHandler = Reply (*)(const Json& arguments);

struct ToolRoute {
  std::string_view name;
  std::string_view description;
  const Json* input_schema;  // kept by the registry, shared by type
  ToolHandler handler;
};

class ToolRegistry {
 public:
  ToolRegistry();
  ToolRegistry(const ToolRegistry&) = delete;
  ToolRegistry& operator=(const ToolRegistry&) = delete;

  // The routes in the order they were built.
  const std::vector<ToolRoute>& routes() const { return routes_; }

  // {"tools":[...]}: every tool, sorted by name in byte order.
  Json list_result() const;
  // Runs the tool named in `params` ("name", optional "arguments" object).
  Reply call(const Json& params) const;

 private:
  Json day_range_schema_;
  Json list_activities_schema_;
  Json get_activity_schema_;
  Json no_params_schema_;
  std::vector<ToolRoute> routes_;
};

}  // namespace korvane::mcp
