#pragma once

// A panel header's widths at the panel's scale, in pixels: the icon with the space after it,
// the label, and what follows the label (the note, the page number, the stale sign), each with
// the space before it; 0 for nothing.
struct HeaderWidths {
    double room = 0;
    double lead = 0;
    double label = 0;
    double trailing = 0;
};

// How the header is drawn, each size as a share of the panel's: the icon and label, and the
// parts after the label, either on the label's line or on a line of their own under it.
struct HeaderFit {
    double labelShare = 1;
    double trailingShare = 1;
    bool secondLine = false;

    bool operator==(const HeaderFit&) const = default;
};

// The label is the one part a customer must read whole, so it gives way last: first the parts
// after it shrink, down to smallestTrailingShare, then they go under it at that size, and only
// a label too wide alone for the room is drawn smaller, with the icon, and whole. A room that
// cannot be used draws everything as it is.
inline constexpr double smallestTrailingShare = 0.75;
HeaderFit fitHeader(const HeaderWidths& widths);
