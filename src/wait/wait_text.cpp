/*
 * Rounds an estimate outwards to whole minutes: 290 to 421 seconds with the label "daq" reads
 * "~4–8 daq".
 */
#include "wait/wait_text.h"

#include <algorithm>
#include <cstdint>

std::string waitRangeText(const queue::WaitEstimate& estimate, std::string_view minutesLabel)
{
    const std::uint64_t low = std::max<std::uint64_t>(1, estimate.low / 60);
    // Never below the low end: 0 to 0 gives 1 and 1, shown as one number.
    const std::uint64_t high = std::max(low, (estimate.high + 59) / 60);
    std::string text = "~" + std::to_string(low);
    if (high != low)
        text += "\u2013" + std::to_string(high);
    return text + " " + std::string(minutesLabel);
}
