#pragma once

#include "queue/queue_document.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace queue {

// More than any panel shows: an entry past it only costs time to measure and paint.
inline constexpr std::size_t kMaxShownCharacters = 64;

// The lists as the board paints them, and what that took out.
struct ShownLists {
    std::vector<std::string> wait;
    std::vector<std::string> done;
    std::size_t cut = 0;      // entries cut to kMaxShownCharacters
    std::size_t leftOut = 0;  // entries with nothing left to show

    // One line for the log for each kind of change, none when nothing changed.
    std::vector<std::string> logLines() const;
};

// An entry of valid UTF-8 as it is painted: without controls (a line break would cut it off),
// bidi controls (they could make "71A" look like "A17") and zero-width characters (they could
// make two numbers look the same), and cut after kMaxShownCharacters characters or where the
// decoder cut it (queue/long_strings.h). `cut` tells whether it was. Reads only as far as it keeps, so a huge entry costs no more than a short one.
std::string shownText(std::string_view entry, bool& cut);

// Every entry as shownText() makes it; one with nothing to show is left out.
ShownLists shownLists(const QueueLists& lists);

}  // namespace queue
