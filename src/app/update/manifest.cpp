/*
 * Turns the update server's JSON text into a Manifest, checking each value's type before reading
 * it. parse_manifest handles the version and the optional texts, then hands the same object to
 * archive_entry, which picks the object holding the url and signature and lets location read it. A
 * fault in the version or texts fails the whole parse, while a fault in the archive entry is
 * stored in the result for the caller to act on.
 */
#include "app/update/manifest.h"

#include <nlohmann/json.hpp>

namespace korvane::update {

namespace {

using Json = nlohmann::json;

// An absent key and a JSON null both give nullopt; any other non-string is an error, not an
// absence.
Result<std::optional<std::string>, UpdateError> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return UpdateError{std::string("the manifest's \"") + key + "\" is not a string"};
  return std::optional<std::string>{it->get<std::string>()};
}

Result<ArchiveLocation, UpdateError> location(const Json& entry, const std::string& where) {
  if (!entry.is_object()) return UpdateError{where + " is not an object"};
  auto url = entry.find("url");
  auto signature = entry.find("signature");
  if (url == entry.end() || !url->is_string()) return UpdateError{where + " has no \"url\" text"};
  if (signature == entry.end() || !signature->is_string())
    return UpdateError{where + " has no \"signature\" text"};
  ArchiveLocation loc{url->get<std::string>(), signature->get<std::string>()};
  if (loc.url.rfind("https://", 0) != 0)
    return UpdateError{"the update archive's url is not https: " + loc.url};
  return loc;
}

Result<ArchiveLocation, UpdateError> archive_entry(const Json& manifest) {
  auto platforms = manifest.find("platforms");
  // Top-level url and signature count only when "platforms" is absent; an empty "platforms" object
  // ends in the error below.
  if (platforms == manifest.end()) return location(manifest, "the manifest");
  if (!platforms->is_object()) return UpdateError{"the manifest's \"platforms\" is not an object"};
  for (std::string_view target : {kTarget, kFallbackTarget}) {
    auto entry = platforms->find(std::string(target));
    // The first target present decides: a faulty kTarget entry is reported, and kFallbackTarget is
    // not tried.
    if (entry != platforms->end())
      return location(*entry, "the manifest's platform \"" + std::string(target) + "\"");
  }
  return UpdateError{"the manifest has no platform \"" + std::string(kTarget) + "\" or \"" +
                     std::string(kFallbackTarget) + "\""};
}

}  // namespace

Result<Manifest, UpdateError> parse_manifest(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
  // any other use.
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return UpdateError{"the update manifest is not JSON"};
  if (!json.is_object()) return UpdateError{"the update manifest is not a JSON object"};
  auto version = json.find("version");
  if (version == json.end() || !version->is_string())
    return UpdateError{"the update manifest has no \"version\" text"};
  Manifest m;
  m.version = version->get<std::string>();
  auto semver = parse_semver(m.version);
  if (!semver) return UpdateError{"the manifest's version is not a semantic version: " + m.version};
  m.semver = std::move(*semver);
  auto notes = optional_text(json, "notes");
  if (!notes) return std::move(notes).take_error();
  m.notes = std::move(*notes);
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return std::move(pub_date).take_error();
  m.pub_date = std::move(*pub_date);
  m.archive = archive_entry(json);
  return m;
}

}  // namespace korvane::update
