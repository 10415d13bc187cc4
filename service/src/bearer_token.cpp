#include "bearer_token.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace queue_service {
namespace {

constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxTokenLength = 4096;

}  // namespace

std::string read_token_file(const std::string& path) {
  std::error_code ignored;
  std::ifstream in(path, std::ios::binary);
  if (!std::filesystem::is_regular_file(path, ignored) || !in)
    throw TokenFileError("cannot read token file " + path);
  // Read a little past the limit, so that a huge file is refused without loading it.
  std::string token(kMaxTokenLength + 3, '\0');
  in.read(token.data(), static_cast<std::streamsize>(token.size()));
  token.resize(static_cast<std::size_t>(in.gcount()));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();

  if (token.size() < kMinTokenLength || token.size() > kMaxTokenLength)
    throw TokenFileError("token in " + path + " must be 16 to 4096 characters long");
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; }))
    throw TokenFileError("token in " + path + " must be one line of visible ASCII characters");
  return token;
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
