#pragma once

#include "layout/entry_placement.h"

#include <cstddef>
#include <vector>

// A run of the list shown together: the entries from `first` on, `count` of them.
struct ListPage {
    std::size_t first = 0;
    std::size_t count = 0;

    bool operator==(const ListPage&) const = default;
};

using ListPages = std::vector<ListPage>;

// Splits a list, given by its entries' widths, into pages for an area of width x height, so
// that no entry is hidden. While the whole list shows wholly inside the area, it is one page,
// arranged as it always was. Otherwise each page holds, in list order, as many entries as the
// arrangement of placeEntries shows wholly inside; at least one, so an entry that fits nowhere
// gets a page of its own. An empty list has no pages; a height that cannot be used, one page.
ListPages splitIntoPages(const std::vector<double>& entryWidths, double width, double height,
                         const ColumnSizes& sizes);

// The page that holds entry `index`; 0 when none does.
std::size_t pageHolding(const ListPages& pages, std::size_t index);
