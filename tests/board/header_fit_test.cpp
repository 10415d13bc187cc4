/*
 * Checks fitHeader() against a table. A row gives the room, the width before the label, the
 * label's width and the width after it, then the shares of label and trailing parts that must come
 * back, with a flag for a second line.
 */
#include "layout/header_fit.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(HeaderWidths)
Q_DECLARE_METATYPE(HeaderFit)

char* toString(const HeaderFit& fit)
{
    // QCOMPARE prints a mismatch through this overload and frees the text with delete[], which is
    // what qstrdup's memory needs.
    return qstrdup(QByteArray("label ") + QByteArray::number(fit.labelShare) + ", after it " +
                   QByteArray::number(fit.trailingShare) + (fit.secondLine ? " on a second line" : ""));
}

class HeaderFitTest : public QObject {
    Q_OBJECT

private slots:
    void fit_data()
    {
        QTest::addColumn<HeaderWidths>("widths");
        QTest::addColumn<HeaderFit>("expected");

        const HeaderFit whole{};
        QTest::newRow("only a label") << HeaderWidths{500, 60, 300, 0} << whole;
        QTest::newRow("all fits") << HeaderWidths{500, 60, 300, 140} << whole;
        // 60 + 300 leaves 140 of the 500 for parts 160 wide: 140 / 160 = 0.875.
        QTest::newRow("the parts after the label shrink") << HeaderWidths{500, 60, 300, 160} << HeaderFit{1, 0.875};
        QTest::newRow("to their smallest") << HeaderWidths{500, 60, 290, 200} << HeaderFit{1, 0.75};
        // 150 / 201 is just under 0.75, so the parts move down instead of shrinking further.
        QTest::newRow("past it: under the label") << HeaderWidths{500, 60, 290, 201} << HeaderFit{1, 0.75, true};
        QTest::newRow("a label as wide as the room") << HeaderWidths{500, 100, 400, 100} << HeaderFit{1, 0.75, true};
        // Under the label the parts have 500 - 60 = 440, and 440 / 800 = 0.55.
        QTest::newRow("under the label, smaller still") << HeaderWidths{500, 60, 300, 800} << HeaderFit{1, 0.55, true};
        // 400 / 900 is about 0.44, but the label's share stops at 0.5.
        QTest::newRow("a label too wide alone") << HeaderWidths{500, 100, 900, 0} << HeaderFit{0.5, 1};
        QTest::newRow("a label too wide alone, and parts after it")
            << HeaderWidths{500, 100, 900, 100} << HeaderFit{0.5, 0.375, true};

        constexpr double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("no room yet") << HeaderWidths{0, 60, 300, 140} << whole;
        QTest::newRow("negative room") << HeaderWidths{-5, 60, 300, 140} << whole;
        QTest::newRow("unbounded room") << HeaderWidths{infinity, 60, 300, 140} << whole;
        // Every ordered comparison with NaN is false, so a test for room <= 0 alone would let it
        // through.
        QTest::newRow("room not a number") << HeaderWidths{std::numeric_limits<double>::quiet_NaN(), 60, 300, 140}
                                           << whole;
        QTest::newRow("an unbounded label") << HeaderWidths{500, 60, infinity, 140} << whole;
    }

    void fit()
    {
        QFETCH(HeaderWidths, widths);
        QFETCH(HeaderFit, expected);
        QCOMPARE(fitHeader(widths), expected);
    }
};

QTEST_APPLESS_MAIN(HeaderFitTest)
#include "header_fit_test.moc"
