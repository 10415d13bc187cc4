#pragma once

#include <string_view>

namespace queue_service {

// `text` without the `blanks` at either end; by default HTTP's optional white space.
inline std::string_view trimmed(std::string_view text, std::string_view blanks = " \t") {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace queue_service
