/*
 * Makes the decoded entries fit to paint and counts what that changed. shownLists() runs each
 * entry of both lists through shownText(), which walks it character by character, drops the unseen
 * ones and stops at the limit or at the decoder's cut mark. Both lists add to the same two
 * counters, from which logLines() words its messages.
 */
#include "queue/shown_entries.h"

#include "queue/long_strings.h"
#include "queue/unseen_characters.h"

#include <utility>

namespace queue {
namespace {

// The code point that starts at `at` and the length of its sequence; the text is valid UTF-8.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence running past the end takes all the bytes left, so a caller stepping by the length
    // still stops at the end.
    if (at + length > text.size())
        return {0xFFFD, text.size() - at};
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3
    // A9 gives 3, then 3 << 6 | 0x29, which is U+00E9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {c, length};
}

// An entry can raise both counters: one with nothing but unseen characters before the cut mark is
// cut and left out.
void addShown(const std::vector<std::string>& entries, std::vector<std::string>& shown, ShownLists& counts)
{
    shown.reserve(entries.size());
    for (const std::string& entry : entries) {
        bool cut = false;
        std::string text = shownText(entry, cut);
        counts.cut += cut ? 1 : 0;
        if (text.empty())
            ++counts.leftOut;
        else
            shown.push_back(std::move(text));
    }
}

std::string entries(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

std::string shownText(std::string_view entry, bool& cut)
{
    std::string text;
    std::size_t kept = 0;
    cut = false;
    for (std::size_t at = 0; at < entry.size();) {
        const auto [c, length] = codePointAt(entry, at);
        if (entry.substr(at, length) == kCutMark) {
            cut = true;
            break;
        }
        if (!isUnseen(c)) {
            // Tested only when another visible character turns up, so 64 visible ones followed by
            // a zero-width one do not count as cut, while a 65th visible one does.
            if (kept == kMaxShownCharacters) {
                cut = true;
                break;
            }
            text.append(entry.substr(at, length));
            ++kept;
        }
        at += length;
    }
    return text;
}

ShownLists shownLists(const QueueLists& lists)
{
    ShownLists shown;
    addShown(lists.wait, shown.wait, shown);
    addShown(lists.done, shown.done, shown);
    return shown;
}

std::vector<std::string> ShownLists::logLines() const
{
    std::vector<std::string> lines;
    if (cut > 0)
        lines.push_back("queue answer trimmed: " + entries(cut) + " longer than "
                        + std::to_string(kMaxShownCharacters) + " characters cut");
    if (leftOut > 0)
        lines.push_back("queue answer trimmed: " + entries(leftOut)
                        + " with nothing to show left out (only controls, bidi or zero-width characters)");
    return lines;
}

}  // namespace queue
