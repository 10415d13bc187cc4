/*
 * Cuts a request path down to what may stand in the log. The path is shortened at the first query,
 * fragment or escape, then after a "token" in any case, and what is left is copied segment by
 * segment, with long runs replaced.
 */
#include "http/logged_path.h"

#include <algorithm>
#include <cctype>

namespace queue_service {
namespace {

constexpr std::string_view kCut = "...";
constexpr std::string_view kSecretName = "token";
// Tokens are 32 and pairing codes 22 URL-safe characters; order numbers and device ids are
// far shorter.
constexpr std::size_t kSecretRun = 20;

bool same_letter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool is_token_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

bool holds_secret_run(std::string_view segment) {
  std::size_t run = 0;
  for (const char c : segment) {
    // Any other character, a dot for instance, starts the run anew.
    run = is_token_character(c) ? run + 1 : 0;
    if (run >= kSecretRun) return true;
  }
  return false;
}

}  // namespace

std::string logged_path(std::string_view path) {
  const auto end = path.find_first_of("?#%");
  std::string_view shown = path.substr(0, end);
  const auto secret = std::search(shown.begin(), shown.end(), kSecretName.begin(),
                                  kSecretName.end(), same_letter);
  const bool cut = end != std::string_view::npos || secret != shown.end();
  // The word itself stays: /x/TOKEN/abc is logged as /x/TOKEN...
  if (secret != shown.end())
    shown = shown.substr(0, static_cast<std::size_t>(secret - shown.begin()) + kSecretName.size());
  std::string logged;
  for (std::size_t start = 0; start < shown.size();) {
    // A segment keeps its leading slash, so the search starts one further on; otherwise `start`
    // would never advance.
    const std::size_t slash = std::min(shown.find('/', start + 1), shown.size());
    const std::string_view segment = shown.substr(start, slash - start);
    if (holds_secret_run(segment)) {
      logged += segment.front() == '/' ? "/" : "";
      logged += kCut;
    } else {
      logged += segment;
    }
    start = slash;
  }
  // One "..." at the end says that something was left out.
  if (cut && !logged.ends_with(kCut)) logged += kCut;
  return logged;
}

}  // namespace queue_service
