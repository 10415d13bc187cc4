/*
 * Checks a Content-Type value against the whole grammar before comparing its type and subtype.
 * parseMediaType() walks a Cursor once from left to right, reading type, slash and subtype and
 * then any parameters, whose names and values are checked and dropped. The views in its result
 * point into the caller's text, so they last no longer than that text.
 */
#include "queue/media_type.h"

#include <algorithm>
#include <optional>

namespace queue {
namespace {

// ASCII by hand: <cctype> follows the process locale, which Qt sets from the environment.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTchar(char c)
{
    // Slash, semicolon, equals sign and quote are absent, which is what ends a token at them.
    static constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z')
        || punctuation.find(c) != std::string_view::npos;
}

bool isOws(char c) { return c == ' ' || c == '\t'; }

bool isQdtext(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Besides control characters this leaves out 0x22, the quote, and 0x5C, the backslash, which
    // quotedString() handles itself.
    return c == '\t' || c == ' ' || c == '!' || (u >= 0x23 && u <= 0x5B) || (u >= 0x5D && u <= 0x7E)
        || u >= 0x80;
}

bool isQuotedPairChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u != 0x7F);
}

// Reads left to right over the value; every reader returns false without consuming
// when what it expects is not there.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool take(char c)
    {
        if (atEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }

    void skipOws()
    {
        while (!atEnd() && isOws(text_[pos_]))
            ++pos_;
    }

    bool token(std::string_view& out)
    {
        const auto start = pos_;
        while (!atEnd() && isTchar(text_[pos_]))
            ++pos_;
        out = text_.substr(start, pos_ - start);
        return !out.empty();
    }

    bool quotedString()
    {
        const auto start = pos_;
        if (!take('"'))
            return false;
        while (!atEnd()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            if (c == '\\') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string.
                if (atEnd() || !isQuotedPairChar(text_[pos_]))
                    break;
                ++pos_;
            } else if (!isQdtext(c)) {
                break;
            }
        }
        // An unclosed string, or a forbidden character in it, puts the position back to the
        // opening quote.
        pos_ = start;
        return false;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal with one end iterator would read past a
    // shorter b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

struct MediaType {
    std::string_view type;
    std::string_view subtype;
};

std::optional<MediaType> parseMediaType(std::string_view contentType)
{
    Cursor cursor(contentType);
    MediaType parsed;
    cursor.skipOws();
    if (!cursor.token(parsed.type) || !cursor.take('/') || !cursor.token(parsed.subtype))
        return std::nullopt;
    for (;;) {
        cursor.skipOws();
        if (cursor.atEnd())
            return parsed;
        std::string_view name;
        std::string_view value;
        // A semicolon needs a parameter after it, and no space may stand around the equals sign:
        // "text/json;" and "text/json; a = b" are both refused.
        if (!cursor.take(';'))
            return std::nullopt;
        cursor.skipOws();
        // A failed token() consumes nothing, so quotedString() starts at the same character.
        if (!cursor.token(name) || !cursor.take('=') || !(cursor.token(value) || cursor.quotedString()))
            return std::nullopt;
    }
}

}  // namespace

bool isJsonMediaType(std::string_view contentType)
{
    const auto parsed = parseMediaType(contentType);
    if (!parsed)
        return false;
    const auto [type, subtype] = *parsed;
    // For "application/problem+json" the suffix decides, whatever the type; parameters such as a
    // charset play no part.
    return (equalsIgnoringCase(subtype, "json")
               && (equalsIgnoringCase(type, "application") || equalsIgnoringCase(type, "text")))
        || endsWithIgnoringCase(subtype, "+json");
}

bool isEventStreamMediaType(std::string_view contentType)
{
    const auto parsed = parseMediaType(contentType);
    return parsed && equalsIgnoringCase(parsed->type, "text") && equalsIgnoringCase(parsed->subtype, "event-stream");
}

}  // namespace queue
