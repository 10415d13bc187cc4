/*
 * Turns doubles into text by taking the shortest digits and the exponent from std::to_chars and
 * laying them out anew by where the decimal point falls. floatTokenText() goes this way only for
 * tokens that are not plain integers.
 */
#include "queue/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace queue {
namespace {

bool isIntegerToken(std::string_view token)
{
    if (!token.empty() && token.front() == '-')
        token.remove_prefix(1);
    return !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string realNumberText(double value)
{
    // Shortest round-trip digits in the form d.ddde±xx; 32 bytes hold any finite double so.
    char buffer[32];
    // The sign is left off here and put back from std::signbit, which also keeps it for -0.0.
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const auto e = scientific.find('e');
    std::string digits(1, scientific[0]);
    if (e > 1)
        digits.append(scientific.substr(2, e - 2));
    int exponent = 0;
    // Skips the e and the sign, because std::from_chars does not accept a plus.
    const char* exponentDigits = scientific.data() + e + 2;
    std::from_chars(exponentDigits, end, exponent);
    // Value = 0.digits × 10^point, as JavaScript's algorithm counts it.
    const int point = (scientific[e + 1] == '-' ? -exponent : exponent) + 1;
    const int count = static_cast<int>(digits.size());

    std::string text = std::signbit(value) ? "-" : "";
    // 1500 arrives as 1.5e+03: digits 15 and point 4, so two zeros are added to give 1500.0.
    if (count <= point && point <= 21) {
        text += digits;
        text.append(static_cast<std::size_t>(point - count), '0');
        text += ".0";
    } else if (0 < point && point <= 21) {
        text += digits.substr(0, static_cast<std::size_t>(point));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(point));
    } else if (-6 < point && point <= 0) {
        // For 0.00015 the point is -3, which puts three zeros before 15.
        text += "0.";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text += digits.substr(1);
        }
        // For 1.5e-07 the point is -6, so the exponent written is -7, without padding.
        text += point - 1 < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(point - 1));
    }
    return text;
}

std::string floatTokenText(double value, std::string_view token)
{
    return isIntegerToken(token) ? std::string(token) : realNumberText(value);
}

}  // namespace queue
