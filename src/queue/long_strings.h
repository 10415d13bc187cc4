#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace queue {

// Put where a string was cut: U+FFFF, a noncharacter that no service sends in an order number.
// shownText() (queue/shown_entries.h) takes it as "more was here".
inline constexpr std::string_view kCutMark = "\xEF\xBF\xBF";

// More than the 64 characters shown need, even each written as an escaped surrogate pair.
inline constexpr std::size_t kMaxStringBytes = 1024;

// The JSON text with each string longer than `maxBytes` cut after its whole characters and
// escapes within them and ended with kCutMark, so that the parser never copies a string of
// megabytes that nobody can see; nothing when no string is that long. A string whose cut part
// holds what JSON forbids (a raw control character, an unknown escape) or that is never closed
// is kept whole, for the parser to refuse. Linear, and reads past a cut only for quotes.
std::optional<std::string> withLongStringsCut(std::string_view json, std::size_t maxBytes = kMaxStringBytes);

}  // namespace queue
