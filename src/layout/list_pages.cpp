#include "layout/list_pages.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t maxColumns = 3;

// How many of the entries from `first` on show wholly inside, laid out as a page of their own.
std::size_t fittingCount(const std::vector<double>& entryWidths, std::size_t first, double width, double height,
                         const ColumnSizes& sizes)
{
    // A page never holds more than three full columns, so only that many are tried; placing
    // fewer would put the same entries in the same places.
    const double perColumn = std::max(1.0, std::floor(height / sizes.itemHeight));
    const double most = std::min(double(entryWidths.size() - first), double(maxColumns) * perColumn);
    const std::vector<double> candidates(entryWidths.begin() + std::ptrdiff_t(first),
                                         entryWidths.begin() + std::ptrdiff_t(first + std::size_t(most)));
    const std::vector<EntryBox> placed = placeEntries(candidates, height, sizes);
    std::size_t count = 0;
    // Boxes come column by column, in list order.
    while (count < placed.size() && placed[count].index == count && placed[count].x + placed[count].width <= width &&
           placed[count].y + placed[count].height <= height)
        ++count;
    return count;
}

}  // namespace

ListPages splitIntoPages(const std::vector<double>& entryWidths, double width, double height,
                         const ColumnSizes& sizes)
{
    if (entryWidths.empty())
        return {};
    if (!std::isfinite(height) || height <= 0 || !(sizes.itemHeight > 0))
        return {{0, entryWidths.size()}};

    ListPages pages;
    for (std::size_t first = 0; first < entryWidths.size();) {
        const std::size_t count = std::max<std::size_t>(1, fittingCount(entryWidths, first, width, height, sizes));
        pages.push_back({first, count});
        first += count;
    }
    return pages;
}

std::size_t pageHolding(const ListPages& pages, std::size_t index)
{
    const auto found = std::find_if(pages.begin(), pages.end(), [index](const ListPage& page) {
        return index >= page.first && index - page.first < page.count;
    });
    return found == pages.end() ? 0 : std::size_t(found - pages.begin());
}
