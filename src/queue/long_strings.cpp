#include "queue/long_strings.h"

#include <cstdint>
#include <cstring>

namespace queue {
namespace {

constexpr std::string_view escapable = "\"\\/bfnrtu";

// Bytes of the character or escape that starts at `at` inside a string.
std::size_t unitLength(std::string_view text, std::size_t at)
{
    if (text[at] == '\\')
        return at + 1 < text.size() && text[at + 1] == 'u' ? 6 : 2;
    const auto lead = static_cast<unsigned char>(text[at]);
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

struct StringEnd {
    std::size_t closingQuote;  // npos when the string is never closed
    bool cuttable;             // nothing past the cut that the parser must see
};

// Whether any of the eight bytes is a quote, a backslash or a control character.
bool holdsSpecial(std::uint64_t bytes)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highBits; };
    const std::uint64_t below20 = (bytes - ones * 0x20) & ~bytes & highBits;
    return (below20 | hasZeroByte(bytes ^ (ones * '"')) | hasZeroByte(bytes ^ (ones * '\\'))) != 0;
}

// From `at`, past a string's first bytes, to its closing quote; eight plain bytes at a time.
StringEnd restOfString(std::string_view text, std::size_t at)
{
    bool cuttable = true;
    while (at < text.size()) {
        std::uint64_t word = 0;
        if (at + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + at, sizeof word);
            if (!holdsSpecial(word)) {
                at += sizeof word;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"')
            return {at, cuttable};
        if (c == '\\') {
            if (at + 1 < text.size() && escapable.find(text[at + 1]) == std::string_view::npos)
                cuttable = false;
            at += 2;
            continue;
        }
        if (c < 0x20)
            cuttable = false;
        ++at;
    }
    return {std::string_view::npos, false};
}

}  // namespace

std::optional<std::string> withLongStringsCut(std::string_view json, std::size_t maxBytes)
{
    std::optional<std::string> cut;
    std::size_t copied = 0;
    for (std::size_t open = json.find('"'); open != std::string_view::npos;) {
        const std::size_t start = open + 1;
        std::size_t at = start;
        std::size_t keep = start;  // end of the whole units within maxBytes
        while (at < json.size() && json[at] != '"' && at - start <= maxBytes) {
            at += unitLength(json, at);
            if (at - start <= maxBytes)
                keep = at;
        }
        if (at >= json.size())
            break;  // never closed: for the parser to refuse
        if (json[at] == '"' && at - start <= maxBytes) {
            open = json.find('"', at + 1);
            continue;
        }
        const StringEnd end = restOfString(json, keep);
        if (end.closingQuote == std::string_view::npos)
            break;
        if (end.cuttable) {
            if (!cut)
                cut.emplace().reserve(json.size() < 2 * maxBytes ? json.size() : 2 * maxBytes);
            cut->append(json.substr(copied, keep - copied));
            cut->append(kCutMark);
            copied = end.closingQuote;
        }
        open = json.find('"', end.closingQuote + 1);
    }
    if (cut)
        cut->append(json.substr(copied));
    return cut;
}

}  // namespace queue
