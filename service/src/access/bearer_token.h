#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace queue_service {

class TokenFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One line of 16 to 4096 visible ASCII characters; a trailing newline is allowed. The file
// must be a regular file, not a link to one, owned by `owner` (by default the user running
// this): whoever may plant a link there must not get another file's secret shown or taken.
// Throws TokenFileError with a one-line message that never contains the token.
std::string read_token_file(const std::string& path, std::optional<uid_t> owner = std::nullopt);

// Why `candidate` cannot be a token, as "must be ..."; nothing when it can.
std::optional<std::string> token_problem(std::string_view candidate);

// A fresh token of 32 URL-safe characters (192 random bits from the kernel), fit for a URL
// and a QR code. Throws TokenFileError when the kernel has no randomness to give.
std::string new_token();

// Takes the same time whatever the given token holds, so that timing does not reveal
// how much of a guess was right.
bool token_matches(std::string_view given, std::string_view expected);

}  // namespace queue_service
