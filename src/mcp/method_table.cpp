#include "mcp/method_table.h"

#include "mcp/resources.h"

namespace korvane::mcp {

namespace {

// --- Which params fit. `p` is null when params are absent (or null).

bool is_object_or_absent(const Json* p) { return p == nullptr || p->is_object(); }

bool member_is(const Json& object, const char* key, bool (Json::*check)() const noexcept,
               bool optional) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return optional;
  return ((*it).*check)();
}

bool string_member(const Json& o, const char* key) {
  return member_is(o, key, &Json::is_string, false);
}

// Absent, or an object whose `cursor` is absent, null or a string.
bool fits_paginated(const Json* p) {
  return is_object_or_absent(p) &&
         (p == nullptr || member_is(*p, "cursor", &Json::is_string, true));
}

bool fits_any_object(const Json* p) { return is_object_or_absent(p); }

// protocolVersion (any string), capabilities (client capabilities) and
// clientInfo ({name, version} strings).
bool fits_initialize(const Json* p) {
  if (p == nullptr || !p->is_object() || !string_member(*p, "protocolVersion")) return false;
  auto caps = p->find("capabilities");
  if (caps == p->end() || !readable_client_capabilities(*caps)) return false;
  auto info = p->find("clientInfo");
  return info != p->end() && info->is_object() && string_member(*info, "name") &&
         string_member(*info, "version");
}

// A string `name`; `arguments` absent, null or an object.
bool fits_tools_call(const Json* p) {
  return p != nullptr && p->is_object() && string_member(*p, "name") &&
         member_is(*p, "arguments", &Json::is_object, true);
}

// A string `uri`.
bool fits_resources_read(const Json* p) {
  return p != nullptr && p->is_object() && string_member(*p, "uri");
}

// `ref` naming a prompt or a resource and `argument` {name, value}.
bool fits_complete(const Json* p) {
  if (p == nullptr || !p->is_object()) return false;
  auto ref = p->find("ref");
  if (ref == p->end() || !ref->is_object() || !string_member(*ref, "type")) return false;
  const std::string& type = (*ref)["type"].get_ref<const std::string&>();
  bool ref_ok = (type == "ref/prompt" && string_member(*ref, "name")) ||
                (type == "ref/resource" && string_member(*ref, "uri"));
  auto argument = p->find("argument");
  return ref_ok && argument != p->end() && argument->is_object() &&
         string_member(*argument, "name") && string_member(*argument, "value") &&
         member_is(*p, "context", &Json::is_object, true);
}

// --- Handlers.

Reply handle_initialize(const MethodContext&, const Json* p) {
  Json result = Json::object();
  result["protocolVersion"] =
      negotiate_protocol_version((*p)["protocolVersion"].get_ref<const std::string&>());
  result["capabilities"] = capabilities_json();
  result["serverInfo"] = implementation_json();
  return result;
}

Reply handle_ping(const MethodContext& c, const Json*) {
  if (c.metadata_rules) return method_not_found("ping");
  return Json::object();
}

Reply handle_discover(const MethodContext&, const Json*) {
  Json meta = Json::object();
  meta[kServerInfoKey] = implementation_json();
  Json result = Json::object();
  result["resultType"] = "complete";
  result["supportedVersions"] = known_revisions_json();
  result["capabilities"] = capabilities_json();
  result["ttlMs"] = 0;
  result["cacheScope"] = "private";
  result["_meta"] = std::move(meta);
  return result;
}

Reply handle_tools_list(const MethodContext& c, const Json*) {
  return c.server.tool_router().list_result();
}

Reply handle_tools_call(const MethodContext& c, const Json* p) {
  return c.server.tool_router().call(*p);
}

Reply handle_resources_list(const MethodContext&, const Json*) { return list_resources_result(); }

Reply handle_templates_list(const MethodContext&, const Json*) {
  return list_resource_templates_result();
}

Reply handle_resources_read(const MethodContext&, const Json* p) {
  return read_resource((*p)["uri"].get_ref<const std::string&>());
}

Reply handle_prompts_list(const MethodContext&, const Json*) {
  Json result = Json::object();
  result["prompts"] = Json::array();
  return result;
}

Reply handle_complete(const MethodContext&, const Json*) {
  Json completion = Json::object();
  completion["values"] = Json::array();
  Json result = Json::object();
  result["completion"] = std::move(completion);
  return result;
}

// The methods. Params that fit each one (absent and null params are the
// same; members not named are ignored):
//
//   initialize                  an object: protocolVersion a string (any),
//                               capabilities readable as client
//                               capabilities, clientInfo {name, version}
//                               strings
//   ping, server/discover       absent, or any object
//   tools/list, resources/list, absent, or an object whose cursor is absent,
//   resources/templates/list,   null or a string
//   prompts/list
//   tools/call                  an object: name a string; arguments absent,
//                               null or an object
//   resources/read              an object: uri a string
//   completion/complete         an object: ref {type "ref/prompt", name} or
//                               {type "ref/resource", uri}; argument {name,
//                               value} strings; context absent, null or an
//                               object
//
// Every method not listed (prompts/get, logging/setLevel, the resource
// subscriptions, subscriptions/listen, tasks/*, ...) is unknown.
constexpr MethodEntry kMethods[] = {
    // name, kind, params that fit, handler, resultType, cacheScope
    {"initialize", MethodKind::Initialize, &fits_initialize, &handle_initialize, false, nullptr},
    {"ping", MethodKind::Ping, &fits_any_object, &handle_ping, false, nullptr},
    {"server/discover", MethodKind::Discover, &fits_any_object, &handle_discover, false, nullptr},
    {"tools/list", MethodKind::Other, &fits_paginated, &handle_tools_list, true, "public"},
    {"tools/call", MethodKind::Other, &fits_tools_call, &handle_tools_call, true, nullptr},
    {"resources/list", MethodKind::Other, &fits_paginated, &handle_resources_list, true, "private"},
    {"resources/templates/list", MethodKind::Other, &fits_paginated, &handle_templates_list, true,
     "private"},
    {"resources/read", MethodKind::Other, &fits_resources_read, &handle_resources_read, true,
     "private"},
    {"prompts/list", MethodKind::Other, &fits_paginated, &handle_prompts_list, false, "private"},
    {"completion/complete", MethodKind::Other, &fits_complete, &handle_complete, false, nullptr},
};

}  // namespace

const MethodEntry* find_method(std::string_view method, const Json* params) {
  for (const MethodEntry& entry : kMethods) {
    if (entry.name == method) return entry.fits(params) ? &entry : nullptr;
  }
  return nullptr;
}

Json decorate(const MethodEntry& entry, Json result) {
  if (!entry.result_type && entry.cache_scope == nullptr) return result;
  Json out = Json::object();
  if (entry.result_type) out["resultType"] = "complete";
  if (entry.cache_scope != nullptr) {
    out["ttlMs"] = 0;
    out["cacheScope"] = entry.cache_scope;
  }
  for (auto& [key, value] : result.items()) out[key] = std::move(value);
  return out;
}

RpcError method_not_found(std::string_view method) {
  return RpcError{kMethodNotFound, std::string(method), {}};
}

}  // namespace korvane::mcp
