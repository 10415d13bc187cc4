#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace queue_service {

// The bearer token as its file holds it now. A replaced or edited file is read again at the
// next check, so that a new token (queue-service pair --revoke) turns every device with the old
// one away at once, with no restart. A file that can no longer be used refuses every change
// until it is mended.
class LiveToken {
 public:
  explicit LiveToken(std::string path);

  // The token that changes must carry now; nullopt while the file is unusable.
  std::optional<std::string> current() const;

 private:
  struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static std::optional<FileStamp> stamp_of(const std::string& path);

  const std::string path_;
  mutable std::mutex mutex_;
  mutable bool read_ = false;
  mutable std::optional<FileStamp> stamp_;  // of the file as last read
  mutable std::optional<std::string> token_;
};

}  // namespace queue_service
