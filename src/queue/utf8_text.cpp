#include "queue/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace queue {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

struct Sequence {
    bool wellFormed;
    // The whole sequence when well-formed, else the maximal subpart to replace (at least 1).
    std::size_t length;
};

// Table 3-7 of the Unicode standard: the lead byte fixes the length and the range of the
// second byte; later bytes are plain continuation bytes.
Sequence sequenceAt(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return {true, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {false, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return {false, i};
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if (next < low || next > high)
            return {false, i};
        low = 0x80;
        high = 0xBF;
    }
    return {true, length};
}

// Past the ASCII bytes from `at`, eight at a time: most of a queue document.
std::size_t pastAscii(std::string_view bytes, std::size_t at)
{
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    std::uint64_t word = 0;
    while (at + sizeof word <= bytes.size()) {
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word & highBits)
            break;
        at += sizeof word;
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
        ++at;
    return at;
}

}  // namespace

std::optional<std::size_t> firstInvalidUtf8(std::string_view bytes)
{
    for (std::size_t at = pastAscii(bytes, 0); at < bytes.size(); at = pastAscii(bytes, at)) {
        const Sequence sequence = sequenceAt(bytes, at);
        if (!sequence.wellFormed)
            return at;
        at += sequence.length;
    }
    return std::nullopt;
}

std::string replaceInvalidUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Sequence sequence = sequenceAt(bytes, at);
        if (sequence.wellFormed)
            text.append(bytes.substr(at, sequence.length));
        else
            text.append(replacementCharacter);
        at += sequence.length;
    }
    return text;
}

}  // namespace queue
