/*
 * Deals list indices into columns in order, filling each column before the next. arrangeColumns
 * works out how many items fit the height, and leaves sizes it cannot use to fixedColumns.
 */
#include "layout/column_arrangement.h"

#include <algorithm>
#include <cmath>

ColumnArrangement fixedColumns(std::size_t itemCount)
{
    if (itemCount == 0)
        return {};
    const std::size_t perColumn = (itemCount + 1) / 2;
    ColumnArrangement columns(2);
    for (std::size_t i = 0; i < itemCount; ++i)
        columns[i / perColumn].push_back(i);
    return columns;
}

ColumnArrangement arrangeColumns(std::size_t itemCount, double availableHeight, double itemHeight)
{
    if (!std::isfinite(availableHeight) || availableHeight <= 0 || !(itemHeight > 0))
        return fixedColumns(itemCount);

    // A huge height over a tiny item height must not overflow the count.
    const double fitting = std::floor(availableHeight / itemHeight);
    // At least 1, so the division below is never by zero.
    const std::size_t itemsPerColumn =
        fitting >= static_cast<double>(itemCount) ? std::max<std::size_t>(itemCount, 1)
                                                  : std::max<std::size_t>(static_cast<std::size_t>(fitting), 1);
    // With 3 per column, 6 items stay in two columns, while 10 exceed 2 * 3 and are split 3, 3 and
    // 4.
    const std::size_t columnCount = itemCount > 2 * itemsPerColumn ? 3 : 2;

    ColumnArrangement columns(columnCount);
    for (std::size_t i = 0; i < itemCount; ++i)
        columns[std::min(i / itemsPerColumn, columnCount - 1)].push_back(i);
    return columns;
}
