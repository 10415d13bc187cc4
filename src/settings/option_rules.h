#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules for the board's option values, with the words that refuse them. No toolkit, so
// the board's command line and config file, and the queue service's settings route, judge a
// value alike.
namespace board_options {

// What kind of value an option takes; a JSON body gives flags as booleans and times and
// factors as numbers.
enum class ValueKind { text, flag, wholeSeconds, factor };

struct OptionRule {
    std::string_view name;
    ValueKind kind;
    // Why `value` is refused, or nothing; `value` is UTF-8 text as the command line has it.
    // Null for the queue's address, which only the board judges.
    std::optional<std::string> (*problem)(std::string_view value);
    // The staff page may set it: it changes only what the board shows and says.
    bool onStaffPage;
};

// Every option of the board.
const std::vector<OptionRule>& optionRules();
const OptionRule* findOptionRule(std::string_view name);

// The factor that the board works out from its screen, in place of a number.
inline constexpr std::string_view autoFactor = "auto";

// A panel colour must give the white numbers at least this contrast; the board's amber,
// #FFC107, gives 1.6.
inline constexpr double minWhiteContrast = 1.5;

// The contrast of white on the colour 0xRRGGBB, as the web's accessibility guidelines reckon
// it: 1 on white, 21 on black.
double whiteContrast(std::uint32_t rgb);

// Why `value` would not show as written on one line of 1 to `most` characters, or nothing: the
// rule of the labels, and of the names the queue service lists devices under.
std::optional<std::string> lineProblem(std::string_view value, std::size_t most);

// A value as a one-line diagnostic may quote it: short, no control characters, valid UTF-8.
std::string quoted(std::string_view value);

}  // namespace board_options
