#pragma once

#include <cstddef>
#include <vector>

// The sizes of the row of columns, in logical pixels.
struct ColumnSizes {
    double itemHeight = 80;
    double columnSpacing = 40;
    double columnEndSpace = 16;  // right of every column but the last
};

struct EntryBox {
    std::size_t index;  // into the entries that were placed
    double x;
    double y;
    double width;
    double height;

    bool operator==(const EntryBox&) const = default;
};

// Where arrangeColumns puts each entry, given the entries' widths: each column as wide as its
// widest entry, the next one after the spacing. Entries whose top lies at or below `height` are
// left out: nothing of them would show.
std::vector<EntryBox> placeEntries(const std::vector<double>& entryWidths, double height, const ColumnSizes& sizes);
