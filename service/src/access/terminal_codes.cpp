/*
 * Reads and writes the small text file through which codes printed at the terminal reach the
 * service. Reading checks the file before using its content and skips lines that do not parse;
 * writing first drops old codes and then replaces the file as a whole.
 */
#include "access/terminal_codes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

namespace queue_service {
namespace {

// Enough for a few tablets paired in a row; a file never grows past it.
constexpr std::size_t kMaxCodes = 16;
// Room to spare for 16 codes: a line has 64 hex digits, at most 20 characters of time, and 4 more
// for the spaces, flag and newline, so 1408 bytes at most.
constexpr std::size_t kMaxFileBytes = 4096;

std::optional<TerminalCode> code_of(std::string_view line) {
  // "DIGEST EXPIRES_MS USED"
  std::istringstream fields{std::string(line)};
  std::string digest_text, expires_text, used_text;
  if (!(fields >> digest_text >> expires_text >> used_text)) return std::nullopt;
  const auto digest = digest_from_hex(digest_text);
  std::int64_t expires = 0;
  const auto [end, error] =
      std::from_chars(expires_text.data(), expires_text.data() + expires_text.size(), expires);
  // from_chars stops quietly at the first character that is no digit, so "123x" is refused only by
  // comparing `end`.
  if (!digest || error != std::errc{} || end != expires_text.data() + expires_text.size() ||
      (used_text != "0" && used_text != "1"))
    return std::nullopt;
  return TerminalCode{*digest, expires, used_text == "1"};
}

}  // namespace

std::string terminal_codes_path(const std::string& db_path) {
  return std::filesystem::path(db_path).replace_extension(".pairing-codes").string();
}

std::vector<TerminalCode> read_terminal_codes(const std::string& path, std::optional<uid_t> owner) {
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting for a writer should the
  // path be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {};
  struct stat status {};
  std::string text(kMaxFileBytes, '\0');
  ssize_t length = -1;
  // The checks ask the open descriptor, not the path, so the file checked is the one read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_uid == owner.value_or(::geteuid()) && (status.st_mode & 077) == 0)
    length = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (length < 0) return {};
  text.resize(static_cast<std::size_t>(length));
  std::vector<TerminalCode> codes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (const auto code = code_of(line)) codes.push_back(*code);
  }
  return codes;
}

void write_terminal_codes(const std::string& path, std::vector<TerminalCode> codes,
                          std::int64_t now_ms, std::optional<FileOwner> owner) {
  // A code whose time equals now_ms goes too, matching redeem, which calls it expired at that
  // moment.
  std::erase_if(codes, [now_ms](const TerminalCode& c) { return c.expires_ms <= now_ms; });
  // The last ones in the list stay: of 18 codes the first two are dropped.
  if (codes.size() > kMaxCodes) codes.erase(codes.begin(), codes.end() - kMaxCodes);
  std::string text;
  for (const TerminalCode& c : codes)
    text += hex_of(c.code) + ' ' + std::to_string(c.expires_ms) + (c.used ? " 1\n" : " 0\n");
  replace_file(path, text, 0600, owner);
}

}  // namespace queue_service
