// SizeLimitedFileSink: the log file. Opened for appending and created when
// missing (0666 before the umask); a file already holding `limit` bytes or
// more is started anew when the sink opens. Before each line, when the file
// is not empty and the line would take it past `limit`, the file is deleted
// and a new empty one takes its place (keep one, no renamed copies). Write
// errors are ignored: logging never stops the application.
//
// Threads: spdlog's base_sink serialises every call with its own mutex; the
// file and its size belong to that lock.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "db/result.h"

namespace korvane::app::log {

inline constexpr uint64_t kLogFileLimit = 40000;

class SizeLimitedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (or creates) the file; the system's text when it cannot.
  static Result<std::shared_ptr<SizeLimitedFileSink>, std::string> open(
      std::filesystem::path path, uint64_t limit = kLogFileLimit);
  ~SizeLimitedFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  SizeLimitedFileSink(std::filesystem::path path, uint64_t limit);
  // Opens for appending and takes the size; false when it cannot.
  bool open_file();
  // Closes, deletes and opens an empty file.
  bool start_new_file();

  const std::filesystem::path path_;
  const uint64_t limit_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace korvane::app::log
