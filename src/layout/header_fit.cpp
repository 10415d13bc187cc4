/*
 * Works from the space left beside the label, trying the full-size line, then the shrunken one,
 * then two lines.
 */
#include "layout/header_fit.h"

#include <algorithm>
#include <cmath>

HeaderFit fitHeader(const HeaderWidths& widths)
{
    const auto& [room, lead, label, trailing] = widths;
    if (!std::isfinite(room) || room <= 0 || !std::isfinite(lead + label + trailing))
        return {};

    const double besideLabel = room - lead - label;
    // Handling zero trailing here keeps the later divisions by it finite.
    if (trailing <= 0 || besideLabel >= trailing)
        return {.labelShare = std::min(1.0, room / (lead + label)), .trailingShare = 1};
    // With room 100, lead 20 and label 50, trailing 40 stays at 0.75; 41 moves under.
    if (besideLabel >= smallestTrailingShare * trailing)
        return {.labelShare = 1, .trailingShare = besideLabel / trailing};

    // The second line starts under the label, after the icon's place.
    const double labelShare = std::min(1.0, room / (lead + label));
    const double underLabel = room - lead * labelShare;
    return {.labelShare = labelShare,
            .trailingShare = std::min(smallestTrailingShare * labelShare, underLabel / trailing),
            .secondLine = true};
}
