/*
 * Squeezes ticket text onto one line in a single pass over its bytes, counting characters rather
 * than bytes.
 */
#include "printer/ticket_excerpt.h"

namespace queue_service {

std::string ticket_excerpt(std::string_view text, std::size_t characters) {
  std::string excerpt;
  std::size_t count = 0;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (excerpt.empty() || excerpt.back() == ' ')) continue;
    // A UTF-8 continuation byte belongs to the character before it.
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    // Stops only where a further character would start, so the last one kept has its continuation
    // bytes. With a limit of 3, "ab\n\ncd" stops at c and gives "ab".
    if (!continuation && count++ == characters) break;
    excerpt += space ? ' ' : c;
  }
  while (!excerpt.empty() && excerpt.back() == ' ') excerpt.pop_back();
  return excerpt;
}

}  // namespace queue_service
