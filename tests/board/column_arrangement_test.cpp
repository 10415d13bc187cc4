/*
 * Checks arrangeColumns, which deals entry indices into columns from a count, a list height and an
 * entry height. With usable heights the first two columns each take as many whole entries as fit,
 * at least one, and a third takes all the rest. With unusable heights the entries are split into
 * two halves instead. Each data row is compared with columns built by runs().
 */
#include "layout/column_arrangement.h"

#include <QTest>

#include <cmath>
#include <limits>

// Lets QTest carry the type in a data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ColumnArrangement)

namespace {

// Columns written as runs of indices: {7, 0} is seven entries then an empty column.
ColumnArrangement runs(std::initializer_list<std::size_t> lengths)
{
    ColumnArrangement columns;
    std::size_t next = 0;
    for (std::size_t length : lengths) {
        // Added even for length 0, since {7, 0} must not equal a lone column of seven. Indices run
        // on across columns: {7, 7, 1} ends with index 14 alone.
        auto& column = columns.emplace_back();
        for (std::size_t i = 0; i < length; ++i)
            column.push_back(next++);
    }
    return columns;
}

// Every ordered comparison with it is false, so a check such as height <= 0 alone would let it
// through.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

class ColumnArrangementTest : public QObject {
    Q_OBJECT

private slots:
    void arrangement_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("height");
        QTest::addColumn<ColumnArrangement>("expected");

        // 599 / 80 is 7.49, so seven whole entries fit.
        QTest::newRow("599: 7 fill the first column") << 7 << 599.0 << runs({7, 0});
        QTest::newRow("599: 14 fill two") << 14 << 599.0 << runs({7, 7});
        QTest::newRow("599: 15 need a third") << 15 << 599.0 << runs({7, 7, 1});
        // The third column has no limit: 25 - 14 leaves it 11 entries, 880 high.
        QTest::newRow("599: 25, the third runs past the bottom") << 25 << 599.0 << runs({7, 7, 11});
        QTest::newRow("under one entry high: 1") << 1 << 79.9 << runs({1, 0});
        QTest::newRow("under one entry high: 2") << 2 << 1.0 << runs({1, 1});
        QTest::newRow("under one entry high: 3") << 3 << 40.0 << runs({1, 1, 1});
        QTest::newRow("under one entry high: 5") << 5 << 40.0 << runs({1, 1, 3});
        QTest::newRow("exactly two entries high") << 5 << 160.0 << runs({2, 2, 1});
        QTest::newRow("just under two entries high") << 5 << 159.9 << runs({1, 1, 3});
        QTest::newRow("usable height, empty list") << 0 << 599.0 << runs({0, 0});
        // 1e300 / 80 is beyond any integer type, so the quotient cannot simply be converted to a
        // count.
        QTest::newRow("huge height") << 3 << 1e300 << runs({3, 0});
        // An odd count puts the extra entry in the first half.
        QTest::newRow("unbounded: 5") << 5 << infinity << runs({3, 2});
        QTest::newRow("unbounded: 1") << 1 << infinity << runs({1, 0});
        QTest::newRow("unbounded: 4") << 4 << infinity << runs({2, 2});
        QTest::newRow("zero: 5") << 5 << 0.0 << runs({3, 2});
        QTest::newRow("negative: 4") << 4 << -10.0 << runs({2, 2});
        QTest::newRow("not a number: 5") << 5 << notANumber << runs({3, 2});
        QTest::newRow("not a number: 1") << 1 << notANumber << runs({1, 0});
        // No columns at all, while an empty list at a usable height gives two empty ones.
        QTest::newRow("unusable height, empty list") << 0 << notANumber << ColumnArrangement{};
    }

    void arrangement()
    {
        QFETCH(int, count);
        QFETCH(double, height);
        QFETCH(ColumnArrangement, expected);
        QCOMPARE(arrangeColumns(std::size_t(count), height, 80), expected);
    }

    void unusableItemHeightFallsBackToHalves_data()
    {
        QTest::addColumn<double>("itemHeight");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -80.0;
        QTest::newRow("not a number") << notANumber;
    }

    void unusableItemHeightFallsBackToHalves()
    {
        QFETCH(double, itemHeight);
        // At a usable entry height of 80 all five would fit the first column, so {3, 2} can only
        // come from the fallback.
        QCOMPARE(arrangeColumns(5, 599, itemHeight), runs({3, 2}));
    }
};

QTEST_APPLESS_MAIN(ColumnArrangementTest)
#include "column_arrangement_test.moc"
