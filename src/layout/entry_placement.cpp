/*
 * Turns the columns from arrangeColumns into boxes, going left to right and top to bottom with a
 * running x and y.
 */
#include "layout/entry_placement.h"

#include "layout/column_arrangement.h"

#include <algorithm>

std::vector<EntryBox> placeEntries(const std::vector<double>& entryWidths, double height, const ColumnSizes& sizes)
{
    const ColumnArrangement columns = arrangeColumns(entryWidths.size(), height, sizes.itemHeight);
    std::vector<EntryBox> placed;
    double x = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        double columnWidth = 0;
        double y = 0;
        for (std::size_t row = 0; row < columns[c].size() && y < height; ++row) {
            const std::size_t index = columns[c][row];
            placed.push_back({index, x, y, entryWidths[index], sizes.itemHeight});
            columnWidth = std::max(columnWidth, entryWidths[index]);
            y += sizes.itemHeight;
        }
        // With the default sizes, a first column whose widest placed entry is 120 puts the next at
        // 120 + 40 + 16 = 176.
        x += columnWidth + sizes.columnSpacing + (c + 1 < columns.size() ? sizes.columnEndSpace : 0);
    }
    return placed;
}
