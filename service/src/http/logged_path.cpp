#include "http/logged_path.h"

#include <algorithm>
#include <cctype>

namespace queue_service {
namespace {

constexpr std::string_view kCut = "...";
constexpr std::string_view kSecretName = "token";

bool same_letter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

std::string logged_path(std::string_view path) {
  const auto end = path.find_first_of("?#%");
  std::string_view shown = path.substr(0, end);
  const auto secret = std::search(shown.begin(), shown.end(), kSecretName.begin(),
                                  kSecretName.end(), same_letter);
  const bool cut = end != std::string_view::npos || secret != shown.end();
  if (secret != shown.end())
    shown = shown.substr(0, static_cast<std::size_t>(secret - shown.begin()) + kSecretName.size());
  return cut ? std::string(shown) + std::string(kCut) : std::string(shown);
}

}  // namespace queue_service
