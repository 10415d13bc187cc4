#pragma once

#include <string>
#include <string_view>

namespace queue {

// A finite real as the shortest text that reads back to the same double, laid out as
// JavaScript's Number-to-String does (exponent form from 1e+21 up and from 1e-7 down),
// with ".0" after a whole number so it still reads as a real: 17.0, 1e+21, 0.1, -0.0.
std::string realNumberText(double value);

// The text of a number the parser delivered as a double together with its token: an
// integer token (too large for 64 bits) keeps its digits as sent, anything else is a real.
// The token's decimal point may be the C locale's, so a real is told by any non-digit.
std::string floatTokenText(double value, std::string_view token);

}  // namespace queue
