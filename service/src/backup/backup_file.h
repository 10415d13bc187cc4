#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace queue_service {

// Far above a shop's queue with 90 days of history; a larger file is not one of ours.
inline constexpr std::size_t kMaxBackupBytes = std::size_t{64} * 1024 * 1024;

// A file refused as a backup; the message is one line and never quotes the token.
class BackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What moves to a new box: the queue's database (queue, history, paired devices), the board
// settings and the token file's token.
struct BackupContent {
  std::string database;  // the bytes of a SQLite file, as the service's store opens it
  std::string settings;  // a JSON object, as the board settings store keeps it
  std::optional<std::string> token;
};

// One file: a first line naming the format and its version, the lengths of the parts, the
// parts, and a SHA-256 of everything before it, so that half a file or a changed byte is
// told apart from a backup. The same content gives the same bytes.
std::string backup_file(const BackupContent& content);

// The content of `file` once every check has passed: the format and its version, the
// checksum, and a database this service can open, undamaged and with its tables. Throws
// BackupError otherwise.
BackupContent read_backup_file(std::string_view file);

}  // namespace queue_service
