/*
 * Checks option values given as text against a fixed table that ties an option name to a check
 * function. A check returns nothing for a value it accepts, else one line with what was expected
 * and the value as it came. Label and phrase checks first decode UTF-8 into code points, so their
 * limits count characters and a malformed byte fails the same test as a hidden one. Refusals pass
 * the value through quoted(), which shortens and masks it for the log. The table is the one piece
 * of shared state, built on first use and constant afterwards.
 */
#include "settings/option_rules.h"

#include "queue/unseen_characters.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace board_options {
namespace {

// The label and phrase limits count code points; the voice limit counts bytes, which is the same
// there because voice() accepts ASCII alone.
constexpr std::size_t maxLabelLength = 60;
constexpr std::size_t maxPhraseLength = 200;
constexpr std::size_t maxVoiceLength = 40;
// Lies past U+10FFFF, so no decoded character can equal it.
constexpr char32_t invalid = 0xFFFFFFFF;

// The characters of `text`; a malformed byte becomes `invalid`.
std::vector<char32_t> characters(std::string_view text)
{
    std::vector<char32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 0xD0 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x82 matches no pattern and gets 0, which marks it malformed.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The whole sequence must fit before the loop below reads its later bytes.
        bool good = length > 0 && i + std::size_t(length) <= text.size();
        for (int k = 1; good && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            good = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are no characters.
        constexpr char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The lowest value for the length catches overlong forms: C0 AF decodes to 0x2F, below
        // 0x80, and is refused.
        good = good && c >= lowest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        result.push_back(good ? c : invalid);
        // After a malformed byte the scan moves on by one, so it cannot stall and picks up the
        // next good character: E2 82 41 gives two invalid marks, then "A".
        i += good ? std::size_t(length) : 1;
    }
    return result;
}

bool isSpace(char32_t c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isHidden(char32_t c)
{
    return c == invalid || queue::isUnseen(c);
}

// Some text that shows as it is written, on one line, and more than blanks.
bool showsAsWritten(const std::vector<char32_t>& text)
{
    // Empty text is refused as well, since all_of is true for an empty range.
    return std::none_of(text.begin(), text.end(), isHidden) && !std::all_of(text.begin(), text.end(), isSpace);
}

// "1.6:1" for 16 tenths.
std::string ratio(int tenths)
{
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + ":1";
}

template <typename Number>
bool parsed(std::string_view value, Number& into)
{
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), into);
    // from_chars stops at the first character that does not fit, so "10s" reads as 10 and fails on
    // the end test. `into` may be written even then; use it after a true result only.
    return !value.empty() && error == std::errc() && end == value.data() + value.size();
}

// The bounds are template arguments, so a table row can name a plain function that carries its own
// range. A number too large for int fails in parsed().
template <int lowest, int highest>
std::optional<std::string> seconds(std::string_view value)
{
    int number = 0;
    if (!parsed(value, number) || number < lowest || number > highest)
        return "expected whole seconds from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", got " +
               quoted(value);
    return std::nullopt;
}

std::optional<std::string> label(std::string_view value)
{
    return lineProblem(value, maxLabelLength);
}

std::optional<std::string> factor(std::string_view value)
{
    double number = 0;
    // Written so that a NaN fails it too.
    if (value != autoFactor && (!parsed(value, number) || !(number >= 0.5 && number <= 4)))
        return "expected auto or a factor from 0.5 to 4, got " + quoted(value);
    return std::nullopt;
}

// Only the one spelling, so a colour name or an alpha channel cannot slip in unnoticed; and
// dark enough that the white numbers on it show.
std::optional<std::string> colour(std::string_view value)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // The size test comes first because the two after it read the first character and step past
    // it.
    if (value.size() != 7 || value[0] != '#' || !std::all_of(value.begin() + 1, value.end(), hex))
        return "expected #RRGGBB, got " + quoted(value);
    std::uint32_t rgb = 0;
    // The result needs no check: six hex digits were proved above, and they fit in 24 bits.
    std::from_chars(value.data() + 1, value.data() + value.size(), rgb, 16);
    if (const double contrast = whiteContrast(rgb); contrast < minWhiteContrast) {
        // Cut, not rounded, so that a refused colour never reads as 1.5:1.
        const int tenths = int(contrast * 10);
        return "expected a colour that white numbers show on, with a contrast of " + ratio(int(minWhiteContrast * 10)) +
               " or more, got " + quoted(value) + " at " + ratio(tenths);
    }
    return std::nullopt;
}

std::optional<std::string> phrase(std::string_view value)
{
    const auto text = characters(value);
    // Searching the bytes for the placeholder works because ASCII bytes never occur inside a
    // longer UTF-8 sequence. Its eight characters count towards the limit.
    if (value.find("{number}") == value.npos || text.size() > maxPhraseLength || !showsAsWritten(text))
        return "expected up to " + std::to_string(maxPhraseLength) + " characters on one line with {number} in them, got " +
               quoted(value);
    return std::nullopt;
}

// A voice's name, as espeak-ng --voices lists it; never a path to a file.
std::optional<std::string> voice(std::string_view value)
{
    const auto plain = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view(" +-_()").find(c) != std::string_view::npos;
    };
    const bool blank = value.find_first_not_of(' ') == value.npos;
    // Neither a slash nor a dot is among the accepted characters, which is what keeps paths out.
    if (blank || value.size() > maxVoiceLength || !std::all_of(value.begin(), value.end(), plain))
        return "expected a voice name such as uz or en-us, got " + quoted(value);
    return std::nullopt;
}

std::optional<std::string> flag(std::string_view value)
{
    if (value != "true" && value != "false")
        return "expected true or false, got " + quoted(value);
    return std::nullopt;
}

}  // namespace

// The WCAG contrast ratio of white against `rgb`, from 1 for white to 21 for black. The default
// preparing colour FFC107 has a luminance near 0.594, so 1.05 / 0.644 gives about 1.63.
double whiteContrast(std::uint32_t rgb)
{
    const auto linear = [rgb](int shift) {
        const double c = double((rgb >> shift) & 0xFF) / 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(16) + 0.7152 * linear(8) + 0.0722 * linear(0);
    return 1.05 / (luminance + 0.05);
}

std::optional<std::string> lineProblem(std::string_view value, std::size_t most)
{
    const auto text = characters(value);
    if (text.size() > most || !showsAsWritten(text))
        return "expected 1 to " + std::to_string(most) +
               " characters on one line, none of them a control, bidi or zero-width character, got " + quoted(value);
    return std::nullopt;
}

// Inside this function the enumerators `flag` and `factor` hide the check functions of the same
// names, hence the board_options:: prefix in those rows.
const std::vector<OptionRule>& optionRules()
{
    using enum ValueKind;
    static const std::vector<OptionRule> rules{
        // The board judges an address with its own toolkit.
        {"url", text, nullptr, false},
        {"period", wholeSeconds, seconds<1, 3600>, false},
        {"stale-after", wholeSeconds, seconds<0, 86400>, false},
        {"highlight-ready", wholeSeconds, seconds<0, 3600>, true},
        {"chime", flag, board_options::flag, true},
        {"preparing-label", text, label, true},
        {"ready-label", text, label, true},
        {"preparing-color", text, colour, true},
        {"ready-color", text, colour, true},
        {"scale", factor, board_options::factor, true},
        {"page-seconds", wholeSeconds, seconds<2, 60>, true},
        {"full-screen", flag, board_options::flag, false},
        {"live", flag, board_options::flag, false},
        {"announce", flag, board_options::flag, true},
        {"announce-text", text, phrase, true},
        {"voice", text, board_options::voice, true},
        {"settings-from-service", flag, board_options::flag, false},
        {"show-wait", flag, board_options::flag, true},
        {"minutes-label", text, label, true},
    };
    return rules;
}

// The match is exact and case-sensitive; an unknown name gives null. The pointer leads into the
// static table, so callers may keep it.
const OptionRule* findOptionRule(std::string_view name)
{
    const auto& rules = optionRules();
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& rule) { return rule.name == name; });
    return found == rules.end() ? nullptr : &*found;
}

std::string quoted(std::string_view value)
{
    // Counted in code points, so the cut never splits a multi-byte character.
    constexpr std::size_t cap = 40;
    const auto text = characters(value);
    std::string shown = "\"";
    for (std::size_t i = 0; i < std::min(cap, text.size()); ++i) {
        // A bidi control would turn the rest of the log line around.
        char32_t c = isHidden(text[i]) ? U'?' : text[i];
        char bytes[4];
        std::size_t length = 0;
        // Invalid marks have become "?" by now, so these four ranges cover what is left. U+20AC
        // takes the third branch and becomes E2 82 AC.
        if (c < 0x80) {
            bytes[length++] = char(c);
        } else if (c < 0x800) {
            bytes[length++] = char(0xC0 | (c >> 6));
            bytes[length++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[length++] = char(0xE0 | (c >> 12));
            bytes[length++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[length++] = char(0x80 | (c & 0x3F));
        } else {
            bytes[length++] = char(0xF0 | (c >> 18));
            bytes[length++] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[length++] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[length++] = char(0x80 | (c & 0x3F));
        }
        shown.append(bytes, length);
    }
    return shown + (text.size() > cap ? "...\"" : "\"");
}

}  // namespace board_options
