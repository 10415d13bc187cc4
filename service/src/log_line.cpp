#include "log_line.h"

#include <unistd.h>

namespace queue_service {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead == 0xe0) length = 3, low = 0xa0;
  else if (lead >= 0xe1 && lead <= 0xef) length = 3, high = lead == 0xed ? 0x9f : 0xbf;
  else if (lead == 0xf0) length = 4, low = 0x90;
  else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
  else if (lead == 0xf4) length = 4, high = 0x8f;
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::string log_safe_text(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x80) {
      text += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = utf8_length(message.substr(i));
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(message[i + 1]) < 0xa0;
    if (length == 0 || c1) {
      text += '?';
      i += length == 0 ? 1 : length;
      continue;
    }
    text += message.substr(i, length);
    i += length;
  }
  return text;
}

void log_line(std::string_view message) {
  constexpr std::size_t kMaxMessage = 300;
  std::string line = "queue-service: " + log_safe_text(message.substr(0, kMaxMessage));
  if (message.size() > kMaxMessage) line += "...";
  line += '\n';
  // A single write() keeps lines from interleaving without a lock.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace queue_service
