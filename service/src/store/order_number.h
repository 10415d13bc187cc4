#pragma once

#include <cstddef>
#include <string_view>

namespace queue_service {

inline constexpr std::size_t kMaxOrderNumberLength = 12;

// Short enough for the board's tiles and safe in a URL path without escaping.
bool is_valid_order_number(std::string_view number);

inline constexpr std::string_view kOrderNumberRule =
    "an order number is 1 to 12 ASCII letters, digits or '-'";

}  // namespace queue_service
