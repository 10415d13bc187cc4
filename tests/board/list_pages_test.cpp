/*
 * Checks how a list of entry widths is cut into pages of columns, and which page holds a given
 * entry. The expected pages are written as lengths through runs(), and widths() with operator+
 * builds the lists. Besides the fixed cases, one test feeds the pages to placeEntries() and checks
 * that the cut and the placing agree.
 */
#include "layout/list_pages.h"

#include <QTest>

#include <limits>

// Lets QTest carry the type as a table column and QFETCH read it back.
Q_DECLARE_METATYPE(ListPages)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// `count` entries of one width.
std::vector<double> widths(std::size_t count, double width)
{
    return std::vector<double>(count, width);
}

std::vector<double> operator+(std::vector<double> left, const std::vector<double>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Pages written as their lengths: {21, 4} is entries 0-20, then 21-24.
ListPages runs(std::initializer_list<std::size_t> lengths)
{
    ListPages pages;
    std::size_t first = 0;
    for (std::size_t length : lengths) {
        pages.push_back({first, length});
        first += length;
    }
    return pages;
}

// The board's list area in the 1200 x 720 window: 7 entries a column.
constexpr double windowWidth = 552;
// 599 / 80 is 7.5, so 7 whole entries fit; the rest of the height stays empty.
constexpr double windowHeight = 599;

}  // namespace

class ListPagesTest : public QObject {
    Q_OBJECT

private slots:
    // Columns stand 56 apart. Three of width 111 take 3 * 111 + 2 * 56 = 445 of 552, and a fourth
    // would need 612, so a page holds 21. Three of width 148 need 556, just too much, so a page
    // holds 14.
    void split_data()
    {
        QTest::addColumn<std::vector<double>>("entryWidths");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<ListPages>("expected");

        // Three-digit numbers are about 111 wide, four-digit 148, five-digit 185.
        QTest::newRow("nothing") << widths(0, 111) << windowWidth << windowHeight << ListPages{};
        QTest::newRow("a fitting list is one page") << widths(15, 111) << windowWidth << windowHeight << runs({15});
        QTest::newRow("three full columns are still one page")
            << widths(21, 111) << windowWidth << windowHeight << runs({21});
        QTest::newRow("past the bottom: pages of three columns")
            << widths(60, 111) << windowWidth << windowHeight << runs({21, 21, 18});
        QTest::newRow("the last page may hold one") << widths(22, 111) << windowWidth << windowHeight
                                                    << runs({21, 1});
        QTest::newRow("four digits: the third column would cross the edge")
            << widths(21, 148) << windowWidth << windowHeight << runs({14, 7});
        QTest::newRow("five digits: two columns a page")
            << widths(30, 185) << windowWidth << windowHeight << runs({14, 14, 2});
        QTest::newRow("ending exactly at the edge fits")
            << widths(21, 148) << 3 * 148.0 + 2 * 56 << windowHeight << runs({21});
        QTest::newRow("a pixel past the edge does not")
            << widths(21, 148) << 3 * 148.0 + 2 * 56 - 1 << windowHeight << runs({14, 7});
        // The second column starts at 111 + 56 = 167, and 167 + 400 = 567 crosses 552, so the page
        // ends after 10. The wide entry then opens a page whose second column would start at 456
        // and end at 567, so that page holds 7, and 4 are left.
        QTest::newRow("one wide entry ends its page early, in list order")
            << widths(10, 111) + widths(1, 400) + widths(10, 111) << windowWidth << windowHeight
            << runs({10, 7, 4});
        // Too wide for any page, it still gets one, so the cut always moves on; the narrow entries
        // after it do not join its column.
        QTest::newRow("an entry wider than the area gets a page of its own")
            << widths(3, 111) + widths(1, 900) + widths(3, 111) << windowWidth << windowHeight
            << runs({3, 1, 3});
        QTest::newRow("a first entry wider than the area") << widths(1, 900) + widths(2, 111) << windowWidth
                                                           << windowHeight << runs({1, 2});
        // At 79 no whole row fits and every entry gets its own page; at 80 there is one row, and
        // three columns fit in it.
        QTest::newRow("under one entry high: one entry a page")
            << widths(3, 111) << windowWidth << 79.0 << runs({1, 1, 1});
        QTest::newRow("exactly one entry high") << widths(4, 111) << windowWidth << 80.0 << runs({3, 1});
        // 959 / 80 gives 11 whole rows. The first page is three columns of 11, although a fourth
        // would end at 612 of 912, so it is not the width that ends this page.
        QTest::newRow("full screen 1920 x 1080: 11 a column")
            << widths(60, 111) << 912.0 << 959.0 << runs({33, 27});
        // Without a usable height, NaN or zero, the whole list stays on one page instead of one
        // entry a page.
        QTest::newRow("unusable height: one page") << widths(60, 111) << windowWidth
                                                   << std::numeric_limits<double>::quiet_NaN() << runs({60});
        QTest::newRow("zero height: one page") << widths(5, 111) << windowWidth << 0.0 << runs({5});
        // 1e300 / 80 is far beyond any integer type, so the number of rows cannot simply be
        // converted.
        QTest::newRow("huge height") << widths(5, 111) << windowWidth << 1e300 << runs({5});
    }

    void split()
    {
        QFETCH(std::vector<double>, entryWidths);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(ListPages, expected);
        QCOMPARE(splitIntoPages(entryWidths, width, height, ColumnSizes{}), expected);
    }

    // Every entry of a page lies wholly inside the area, and the pages together hold the
    // list once, in order.
    void pagesHoldEveryEntryWhollyInside_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 2") << 2.0;
        QTest::newRow("scale 0.5") << 0.5;
    }

    void pagesHoldEveryEntryWhollyInside()
    {
        QFETCH(double, scale);
        const ColumnSizes sizes{80 * scale, 40 * scale, 16 * scale};
        std::vector<double> entryWidths;
        // Gives 200 different widths from 40 to 339 before scaling. All are below the 900 of the
        // area, so no entry has to stick out.
        for (int i = 0; i < 200; ++i)
            entryWidths.push_back(scale * (40 + (i * 37) % 300));
        const double width = 900 * scale;
        const double height = 700 * scale;

        // The entry the next page must start with: a gap or an overlap between pages fails at
        // once, and a lost tail fails after the loop.
        std::size_t next = 0;
        for (const ListPage& page : splitIntoPages(entryWidths, width, height, sizes)) {
            QCOMPARE(page.first, next);
            QVERIFY(page.count > 0);
            const std::vector<double> shown(entryWidths.begin() + std::ptrdiff_t(page.first),
                                            entryWidths.begin() + std::ptrdiff_t(page.first + page.count));
            const std::vector<EntryBox> placed = placeEntries(shown, height, sizes);
            QCOMPARE(placed.size(), page.count);
            for (const EntryBox& box : placed) {
                QVERIFY(box.x + box.width <= width);
                QVERIFY(box.y + box.height <= height);
            }
            next += page.count;
        }
        QCOMPARE(next, entryWidths.size());
    }

    // The pages start at entries 0, 21 and 42. An index past the end gives page 0, not a page that
    // does not exist.
    void pageHoldingAnEntry_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("page");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last of the first page") << 20 << 0;
        QTest::newRow("first of the second") << 21 << 1;
        QTest::newRow("last") << 59 << 2;
        QTest::newRow("past the end") << 60 << 0;
    }

    void pageHoldingAnEntry()
    {
        QFETCH(int, index);
        QFETCH(int, page);
        QCOMPARE(pageHolding(runs({21, 21, 18}), std::size_t(index)), std::size_t(page));
    }
};

// Creates no application object, which suits plain calculations; a test with widgets or fonts
// would need QTEST_MAIN.
QTEST_APPLESS_MAIN(ListPagesTest)
#include "list_pages_test.moc"
