#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace queue_service {

// Finds the order number in a ticket's text by a pattern with one capture group.
class TicketNumber {
 public:
  // Order #417, Order No. 417, Buyurtma № 417, Buyurtma #417, Заказ № 417, Chek № 417.
  static const std::string kDefaultPattern;

  // The pattern, or why it cannot serve, in one line (into `why` when given).
  static std::optional<TicketNumber> compile(const std::string& pattern, std::string* why);

  // The first number the pattern finds that can be an order number, in capitals as staff
  // would type it.
  std::optional<std::string> find(std::string_view text) const;

 private:
  explicit TicketNumber(std::regex pattern) : pattern_(std::move(pattern)) {}
  std::regex pattern_;
};

}  // namespace queue_service
