#include "printer/ticket_number.h"

#include "store/order_number.h"

#include <algorithm>
#include <vector>

namespace queue_service {

// ECMAScript, matched line by line, case-insensitive for ASCII only: Cyrillic words are
// given in each case.
const std::string TicketNumber::kDefaultPattern =
    "(?:\\border|\\bbuyurtma|\\bchek|заказ|Заказ|ЗАКАЗ)\\s*(?:#|№|no\\.?)\\s*"
    "([a-z0-9-]{1,12})(?![a-z0-9-])";

std::optional<TicketNumber> TicketNumber::compile(const std::string& pattern, std::string* why) {
  try {
    std::regex compiled(pattern, std::regex::ECMAScript | std::regex::icase);
    if (compiled.mark_count() != 1) {
      if (why) *why = "it needs exactly one capture group ( ), around the number; it has " +
             std::to_string(compiled.mark_count());
      return std::nullopt;
    }
    return TicketNumber(std::move(compiled));
  } catch (const std::regex_error& e) {
    if (why) *why = e.what();
    return std::nullopt;
  }
}

namespace {

// No ticket line is this long; the regex engine recurses per character, so lines are kept short.
constexpr std::size_t kMaxLine = 512;

// Ticket lines, with runs of spaces made one: columns padded to the right edge still read
// "Order # 417".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      if (!lines.back().empty()) lines.emplace_back();
    } else if (c == ' ' || c == '\t') {
      if (!lines.back().empty() && lines.back().back() != ' ') lines.back() += ' ';
    } else if (lines.back().size() < kMaxLine) {
      lines.back() += c;
    }
  }
  return lines;
}

std::string in_capitals(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

}  // namespace

std::optional<std::string> TicketNumber::find(std::string_view text) const {
  for (const std::string& line : lines_of(text)) {
    for (std::sregex_iterator it(line.begin(), line.end(), pattern_), end; it != end; ++it) {
      std::string number = in_capitals((*it)[1].str());
      if (is_valid_order_number(number)) return number;
    }
  }
  return std::nullopt;
}

}  // namespace queue_service
