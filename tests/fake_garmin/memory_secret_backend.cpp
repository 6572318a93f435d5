#include "fake_garmin/memory_secret_backend.h"

namespace korvane::testing {

bool MemorySecretBackend::matches(const std::optional<std::pair<std::string, std::string>>& f,
                                  std::string_view account) {
  return f && (f->first.empty() || f->first == account);
}

Result<std::optional<std::string>> MemorySecretBackend::read(std::string_view,
                                                             std::string_view account) {
  std::lock_guard lk(mu_);
  ++reads_;
  if (matches(fail_read_, account)) return AppError::keychain(fail_read_->second);
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemorySecretBackend::write(std::string_view, std::string_view account,
                                  std::string_view data) {
  std::lock_guard lk(mu_);
  ++writes_;
  if (matches(fail_write_, account)) return AppError::keychain(fail_write_->second);
  items_[std::string(account)] = std::string(data);
  return {};
}

Status MemorySecretBackend::remove(std::string_view, std::string_view account) {
  std::lock_guard lk(mu_);
  ++removes_;
  if (matches(fail_remove_, account)) return AppError::keychain(fail_remove_->second);
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
  return {};
}

std::optional<std::string> MemorySecretBackend::item(std::string_view account) const {
  std::lock_guard lk(mu_);
  auto it = items_.find(account);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretBackend::set_item(std::string_view account, std::string data) {
  std::lock_guard lk(mu_);
  items_[std::string(account)] = std::move(data);
}

void MemorySecretBackend::erase_item(std::string_view account) {
  std::lock_guard lk(mu_);
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
}

void MemorySecretBackend::fail_reads(std::string account, std::string message) {
  std::lock_guard lk(mu_);
  fail_read_.emplace(std::move(account), std::move(message));
}

void MemorySecretBackend::fail_writes(std::string account, std::string message) {
  std::lock_guard lk(mu_);
  fail_write_.emplace(std::move(account), std::move(message));
}

void MemorySecretBackend::fail_removes(std::string account, std::string message) {
  std::lock_guard lk(mu_);
  fail_remove_.emplace(std::move(account), std::move(message));
}

void MemorySecretBackend::clear_failures() {
  std::lock_guard lk(mu_);
  fail_read_.reset();
  fail_write_.reset();
  fail_remove_.reset();
}

int MemorySecretBackend::reads() const {
  std::lock_guard lk(mu_);
  return reads_;
}

int MemorySecretBackend::writes() const {
  std::lock_guard lk(mu_);
  return writes_;
}

int MemorySecretBackend::removes() const {
  std::lock_guard lk(mu_);
  return removes_;
}

}  // namespace korvane::testing
