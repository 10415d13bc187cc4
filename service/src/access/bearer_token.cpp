#include "access/bearer_token.h"

#include "access/secret_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace queue_service {
namespace {

constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxTokenLength = 4096;
constexpr std::size_t kNewTokenBytes = 24;

}  // namespace

std::string read_token_file(const std::string& path, std::optional<uid_t> owner) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP)
    throw TokenFileError("token file " + path + " is a symbolic link; give the file itself");
  if (fd < 0) throw TokenFileError("cannot read token file " + path);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw TokenFileError("token file " + path + " is not a regular file");
  }
  const uid_t expected_owner = owner.value_or(::geteuid());
  if (status.st_uid != expected_owner) {
    ::close(fd);
    throw TokenFileError("token file " + path + " belongs to user " + std::to_string(status.st_uid) +
                         ", not to the service's user " + std::to_string(expected_owner));
  }
  // Read a little past the limit, so that a huge file is refused without loading it.
  std::string token(kMaxTokenLength + 3, '\0');
  const ssize_t length = ::read(fd, token.data(), token.size());
  ::close(fd);
  if (length < 0) throw TokenFileError("cannot read token file " + path);
  // As ssh does for keys: a secret that others may read is no longer a secret, and one that
  // others may write lets them choose it.
  if ((status.st_mode & 077) != 0)
    throw TokenFileError("token file " + path + " may be read or written by other users; " +
                         "allow its owner only (chmod 600)");
  token.resize(static_cast<std::size_t>(length));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();

  if (const auto problem = token_problem(token)) throw TokenFileError("token in " + path + " " + *problem);
  return token;
}

std::optional<std::string> token_problem(std::string_view candidate) {
  if (candidate.size() < kMinTokenLength || candidate.size() > kMaxTokenLength)
    return "must be 16 to 4096 characters long";
  for (const char c : candidate)
    if (c <= ' ' || c >= 0x7f) return "must be one line of visible ASCII characters";
  return std::nullopt;
}

std::string new_token() {
  try {
    return random_url_text(kNewTokenBytes);
  } catch (const std::runtime_error&) {
    throw TokenFileError("cannot get random bytes for a new token");
  }
}

bool token_matches(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  // The loop runs over the expected token only; its length is the one thing timing shows.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(g ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace queue_service
