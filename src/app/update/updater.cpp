/*
 * Runs the update from manifest request to installed files. A check stores the version and archive
 * location it offers in offered_, under check_mu_, and an install takes the location from there or
 * runs a check of its own first. The install then goes strictly in order: parse the signature,
 * download, verify the raw bytes, unpack, write. Checks wait for each other on the mutex, whereas
 * a second install is turned away by the atomic flag.
 */
#include "app/update/updater.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/update/install.h"
#include "app/update/minisign.h"
#include "app/update/update_archive.h"
#include "app/update/version.h"

namespace korvane::update {

namespace {

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// A cancelled request gets a fixed word here in place of the error's own message.
UpdateError from_app_error(const std::string& what, const AppError& e) {
  return UpdateError{what + ": " +
                     (e.kind() == AppError::Kind::Cancelled ? "cancelled" : e.message())};
}

}  // namespace

std::string offer_json(const UpdateOffer& offer) {
  nlohmann::ordered_json j;
  j["version"] = offer.version;
  j["currentVersion"] = offer.current_version;
  j["notes"] = offer.notes ? nlohmann::ordered_json(*offer.notes) : nullptr;
  j["pubDate"] = offer.pub_date ? nlohmann::ordered_json(*offer.pub_date) : nullptr;
  // The replace handler turns invalid UTF-8 in the server's texts into U+FFFD, where the default
  // handler would throw. An indent of -1 keeps the output on one line.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Updater::Updater(std::shared_ptr<garmin::HttpClient> http, UpdaterSettings settings)
    : http_(std::move(http)), settings_(std::move(settings)) {}

Result<std::optional<UpdateOffer>, UpdateError> Updater::check(std::stop_token stop) {
  // Held through the network request, so a second caller waits for the first one's answer or
  // timeout.
  MutexLock lk(check_mu_);
  return check_locked(stop);
}

Result<std::optional<UpdateOffer>, UpdateError> Updater::check_locked(std::stop_token stop) {
  if (!is_https(settings_.endpoint))
    return UpdateError{"the update endpoint is not an https URL: " + settings_.endpoint};
  auto current = parse_semver(settings_.current_version);
  if (!current)
    return UpdateError{"the running version is not a semantic version: " +
                       settings_.current_version};
  garmin::HttpRequest request;
  request.url = settings_.endpoint;
  garmin::with_accept_json(request);
  request.timeout = settings_.check_timeout;
  request.max_body_bytes = settings_.max_manifest_bytes;
  auto response = http_->send(request, stop);
  if (!response) return from_app_error("the update check failed", response.error());
  if (response->status == 204) return std::optional<UpdateOffer>{};
  if (response->status < 200 || response->status > 299)
    return UpdateError{"the update server answered HTTP " + std::to_string(response->status)};
  auto manifest = parse_manifest(response->body);
  if (!manifest) return std::move(manifest).take_error();
  // Equal precedence is no update either: when running 0.2.1, an offered 0.2.1+b2 compares as 0
  // because build metadata does not count.
  if (compare_semver(manifest->semver, *current) <= 0) return std::optional<UpdateOffer>{};
  // The archive's error surfaces only now, so a manifest that lacks this build's entry does no
  // harm while its version is not newer.
  if (!manifest->archive) return manifest->archive.error();
  // Remembered for install, which can then fetch this archive without asking the server again.
  offered_ = Offered{manifest->version, manifest->archive.value()};
  return std::optional<UpdateOffer>{UpdateOffer{manifest->version, settings_.current_version,
                                                manifest->notes, manifest->pub_date}};
}

Result<std::string, UpdateError> Updater::download(const ArchiveLocation& archive,
                                                   std::stop_token stop) {
  if (!is_https(archive.url))
    return UpdateError{"the update archive's url is not https: " + archive.url};
  garmin::HttpRequest request;
  request.url = archive.url;
  garmin::with_accept_binary(request);
  request.timeout = settings_.download_timeout;
  request.max_body_bytes = settings_.max_archive_bytes;
  auto response = http_->send(request, stop);
  if (!response) return from_app_error("the update download failed", response.error());
  if (response->status < 200 || response->status > 299)
    return UpdateError{"the update download answered HTTP " + std::to_string(response->status)};
  return std::move(response->body);
}

Result<void, UpdateError> Updater::install(const std::string& version, std::stop_token stop) {
  // exchange returns the old value, so of several simultaneous callers only one sees false and
  // goes on.
  if (installing_.exchange(true)) return UpdateError{"an update is already being installed"};
  // Clears the flag on every return path. It is created after the exchange succeeded, so a refused
  // caller does not clear the flag of the install in progress.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{installing_};
  // The folder and the key are checked first, so a setup that cannot work fails before anything is
  // downloaded.
  if (auto r = check_install_folder(settings_.exe_dir); !r) return r;
  auto key = parse_minisign_key(settings_.pubkey);
  if (!key) return std::move(key).take_error();

  std::optional<ArchiveLocation> archive;
  {
    // The lock covers only finding the offer, not the download, so checks can run during a long
    // transfer. check_locked is called because the mutex is already held here.
    MutexLock check_lk(check_mu_);
    if (!offered_ || offered_->version != version) {
      auto offer = check_locked(stop);
      if (!offer) return std::move(offer).take_error();
      // The fresh check may offer another version than the one asked for; that one is not
      // installed in its place.
      if (!*offer || !offered_ || offered_->version != version)
        return UpdateError{"version " + version + " is not offered by the update server"};
    }
    // Copied out, because another check may replace offered_ once the lock is released.
    archive = offered_->archive;
  }
  auto signature = parse_minisign_signature(archive->signature);
  if (!signature) return std::move(signature).take_error();
  auto bytes = download(*archive, stop);
  if (!bytes) return std::move(bytes).take_error();
  // Covers the archive exactly as downloaded, still compressed, so unverified bytes do not reach
  // the unpacker.
  if (auto r = verify_minisign(*key, *signature, *bytes); !r) return r;
  auto files = read_update_archive(*bytes, settings_.max_entry_bytes);
  if (!files) return std::move(files).take_error();
  // The unpacked files own their bytes, so the archive is no longer needed. clear alone keeps the
  // capacity; shrink_to_fit asks for it to be given back before the install.
  bytes->clear();
  bytes->shrink_to_fit();
  return install_update_files(settings_.exe_dir, *files);
}

}  // namespace korvane::update
