#pragma once

#include "access/secret_digest.h"
#include "store/file_replacement.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace queue_service {

// A pairing code that `queue-service pair` printed. The running service holds its database
// for itself alone, so these wait in a file of their own beside it, which the service reads
// at each attempt and where it marks a code used.
struct TerminalCode {
  Digest code;
  std::int64_t expires_ms = 0;
  bool used = false;
};

// Beside the database, named after it.
std::string terminal_codes_path(const std::string& db_path);

// The codes in the file; none when it is missing, is a link, belongs to another user than
// `owner` (by default the one running this), or may be read by others. Lines that are not
// codes are left out.
std::vector<TerminalCode> read_terminal_codes(const std::string& path,
                                              std::optional<uid_t> owner = std::nullopt);

// Keeps `codes` that are still young at `now_ms`, the newest few. Throws FileReplacementError.
void write_terminal_codes(const std::string& path, std::vector<TerminalCode> codes,
                          std::int64_t now_ms, std::optional<FileOwner> owner);

}  // namespace queue_service
