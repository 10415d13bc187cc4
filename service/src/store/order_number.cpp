#include "store/order_number.h"

#include <algorithm>

namespace queue_service {

bool is_valid_order_number(std::string_view number) {
  if (number.empty() || number.size() > kMaxOrderNumberLength) return false;
  return std::all_of(number.begin(), number.end(), [](char c) {
    // Spelled out rather than std::isalnum, which is locale-dependent.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace queue_service
