#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace queue_service {

class FileReplacementError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileOwner {
  uid_t user;
  gid_t group;
};

// Writes `content` as the whole of `path`: readers see the old file or the new one, never a
// part, even after a power cut. The new file has `mode` from its first byte on, and `owner`
// when given. Throws FileReplacementError with a one-line message that never quotes `content`.
void replace_file(const std::string& path, std::string_view content, mode_t mode,
                  std::optional<FileOwner> owner);

// Deletes the new files that replacements of `path` left behind when killed half way. Only
// while nothing replaces `path`: at start, before the first replacement.
void remove_unfinished_replacements(const std::string& path);

}  // namespace queue_service
