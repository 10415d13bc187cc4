/*
 * Appends each part to one string and puts the commas in by looking at the last character written,
 * so no stack of open containers is kept. Callers must send the parts in document order, with
 * matching brackets and a value after each key, since nothing here checks it.
 */
#include "queue/compact_json_text.h"

#include <utility>

namespace queue {

void CompactJsonText::open(char bracket)
{
    separate();
    text_ += bracket;
}

void CompactJsonText::close(char bracket) { text_ += bracket; }

void CompactJsonText::key(std::string_view name)
{
    separate();
    appendQuoted(name);
    text_ += ':';
}

void CompactJsonText::string(std::string_view value)
{
    separate();
    appendQuoted(value);
}

void CompactJsonText::literal(std::string_view text)
{
    separate();
    text_ += text;
}

std::string CompactJsonText::take() { return std::exchange(text_, {}); }

// A value or key needs a comma unless it opens a container or follows its key.
void CompactJsonText::separate()
{
    // A string that ends in ':' or '[' cannot mislead this test, because its closing quote is the
    // last character by then.
    if (!text_.empty() && text_.back() != '[' && text_.back() != '{' && text_.back() != ':')
        text_ += ',';
}

void CompactJsonText::appendQuoted(std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    text_ += '"';
    for (const char c : value) {
        switch (c) {
        case '"': text_ += "\\\""; break;
        case '\\': text_ += "\\\\"; break;
        case '\b': text_ += "\\b"; break;
        case '\f': text_ += "\\f"; break;
        case '\n': text_ += "\\n"; break;
        case '\r': text_ += "\\r"; break;
        case '\t': text_ += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                text_ += "\\u00";
                text_ += hex[(c >> 4) & 0xF];
                text_ += hex[c & 0xF];
            } else {
                text_ += c;
            }
        }
    }
    text_ += '"';
}

}  // namespace queue
