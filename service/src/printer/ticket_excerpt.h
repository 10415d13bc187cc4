#pragma once

#include <string>
#include <string_view>

namespace queue_service {

// The first `characters` characters of a ticket's text on one line, for a log line or the
// staff page: line breaks and runs of spaces become one space.
std::string ticket_excerpt(std::string_view text, std::size_t characters = 80);

}  // namespace queue_service
