#include "access/live_token.h"

#include "access/bearer_token.h"
#include "log_line.h"

#include <sys/stat.h>

namespace queue_service {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

LiveToken::LiveToken(std::string path) : path_(std::move(path)) {}

std::optional<LiveToken::FileStamp> LiveToken::stamp_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  // A rename brings a new inode, an edit a new size or time, a chmod a new change time.
  return FileStamp{status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                   nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

std::optional<std::string> LiveToken::current() const {
  // One stat per change request: changes come a few a minute, and a stat costs microseconds.
  const std::lock_guard lock(mutex_);
  const std::optional<FileStamp> stamp = stamp_of(path_);
  if (read_ && stamp == stamp_) return token_;

  // Stamped before reading: a change in between is seen, and read, at the next check.
  stamp_ = stamp;
  const bool first_read = !read_;
  read_ = true;
  try {
    token_ = read_token_file(path_);
    if (!first_read) log_line("token file " + path_ + " changed: changes need the token it holds now");
  } catch (const TokenFileError& e) {
    token_.reset();
    log_line(std::string("error: ") + e.what() + "; every change is refused until it is mended");
  }
  return token_;
}

}  // namespace queue_service
