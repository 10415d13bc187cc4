#pragma once

#include <cstddef>
#include <vector>

// Which list entries stand in which column, column 0 at the left; pure so tests and the
// widget share one answer.
using ColumnArrangement = std::vector<std::vector<std::size_t>>;

// Two columns, or three when the entries overflow two; the third takes all the rest, even
// past the bottom. A height that is not finite and positive (or an item height that is not
// positive) falls back to fixedColumns.
ColumnArrangement arrangeColumns(std::size_t itemCount, double availableHeight, double itemHeight);

// The split used when the height cannot be used: the first half (with the middle entry
// when the count is odd) on the left, the rest on the right; no columns for no entries.
ColumnArrangement fixedColumns(std::size_t itemCount);
