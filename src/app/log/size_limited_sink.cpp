/*
 * Appends formatted lines to one log file and replaces that file when the next line would not fit.
 * size_ follows the file's length from open_file onwards, so a write needs no file system query.
 * file_ is null after a failed open, and the next line then tries to open the file again.
 */
#include "app/log/size_limited_sink.h"

#include <cerrno>

#include "app/log/line_format.h"
#include "db/paths.h"

namespace korvane::app::log {

Result<std::shared_ptr<SizeLimitedFileSink>, std::string> SizeLimitedFileSink::open(
    std::filesystem::path path, uint64_t limit) {
  std::shared_ptr<SizeLimitedFileSink> sink(new SizeLimitedFileSink(std::move(path), limit));
  if (!sink->open_file()) {
    return fmt::format("cannot open the log file {}: {}", sink->path_.string(),
                       db::os_error_text(errno));
  }
  if (sink->size_ >= limit && !sink->start_new_file()) {
    return fmt::format("cannot start a new log file {}: {}", sink->path_.string(),
                       db::os_error_text(errno));
  }
  return sink;
}

SizeLimitedFileSink::SizeLimitedFileSink(std::filesystem::path path, uint64_t limit)
    : path_(std::move(path)), limit_(limit) {
  set_formatter(std::make_unique<LineFormatter>());
}

SizeLimitedFileSink::~SizeLimitedFileSink() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SizeLimitedFileSink::open_file() {
  // "a": O_WRONLY | O_CREAT | O_APPEND with mode 0666 before the umask.
  file_ = std::fopen(path_.c_str(), "ae");
  if (file_ == nullptr) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  size_ = ec ? 0 : size;
  return true;
}

bool SizeLimitedFileSink::start_new_file() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  // A failed delete is ignored: open_file then appends to the old file and takes its size again.
  std::filesystem::remove(path_, ec);
  return open_file();
}

void SizeLimitedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (file_ == nullptr && !open_file()) return;
  // With limit_ 40000 and size_ 39950, a 50-byte line still fits and a 51-byte line starts a new
  // file. The size_ > 0 test lets an empty file take a line longer than the limit whole.
  if (size_ > 0 && size_ + line.size() > limit_ && !start_new_file()) return;
  const size_t written = std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  size_ += written;
}

void SizeLimitedFileSink::flush_() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace korvane::app::log
