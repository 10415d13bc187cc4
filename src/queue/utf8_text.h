#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace queue {

// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlong
// forms, surrogates and code points past U+10FFFF are ill-formed); nothing when all is.
std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes);

// The bytes read as UTF-8, each maximal ill-formed subpart replaced by one U+FFFD, as
// the WHATWG decoder and QString::fromUtf8 do.
std::string replaceInvalidUtf8(std::string_view bytes);

}  // namespace queue
