// Updater: the desktop's self-update over the update server. `check` reads
// the manifest at the endpoint (https only, Accept "application/json", 204
// means no update) and offers its version when it is newer than the running
// one; `install` downloads that version's archive (https, Accept
// "application/octet-stream", bounded size and time), checks its minisign
// signature against the configured key before anything is unpacked, reads
// the two files out of it and installs them in the executable's folder
// (app/update/install.h). The process restart is the caller's.
//
// Thread-safe: any thread may call either method, and both block on the
// network and the disk (the shell runs them off the main thread). One
// install runs at a time; a second call meanwhile fails at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/update/manifest.h"
#include "app/update/update_error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"
#include "garmin/http_client.h"

namespace korvane::update {

struct UpdaterSettings {
  // The manifest's https URL on the update server.
  std::string endpoint;
  // Base64 text of the minisign public key file that signs updates.
  std::string pubkey;
  // The running version ("0.2.1").
  std::string current_version;
  // The folder of the running executable, resolved at start-up.
  std::filesystem::path exe_dir;
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{600'000};
  uint64_t max_manifest_bytes = 1ull << 20;
  uint64_t max_archive_bytes = 256ull << 20;
  uint64_t max_entry_bytes = 256ull << 20;
};

// What a check offers; its JSON form is {version, currentVersion, notes,
// pubDate} with null for an absent text.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// The compact JSON text of `offer` (the reply of the shell's check).
std::string offer_json(const UpdateOffer& offer);

class Updater {
 public:
  Updater(std::shared_ptr<garmin::HttpClient> http, UpdaterSettings settings);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // No update (nullopt), an offer, or why the check failed.
  Result<std::optional<UpdateOffer>, UpdateError> check(std::stop_token stop = {});

  // Downloads, verifies and installs `version`: the one the last check
  // offered, or, when no check offered it, the one a fresh check offers.
  // Any failure leaves the running version's files as they were (see
  // install_update_files for a failure after the commit point).
  Result<void, UpdateError> install(const std::string& version, std::stop_token stop = {});

 private:
  struct Offered {
    std::string version;
    ArchiveLocation archive;
  };

  Result<std::optional<UpdateOffer>, UpdateError> check_locked(std::stop_token stop)
      EXCLUSIVE_LOCKS_REQUIRED(check_mu_);
  Result<std::string, UpdateError> download(const ArchiveLocation& archive, std::stop_token stop);

  const std::shared_ptr<garmin::HttpClient> http_;
  const UpdaterSettings settings_;
  // Serialises checks (held across a check's request).
  Mutex check_mu_;
  std::optional<Offered> offered_ GUARDED_BY(check_mu_);
  // Set for the whole of an install.
  std::atomic<bool> installing_{false};
};

}  // namespace korvane::update
