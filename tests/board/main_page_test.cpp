/*
 * Checks the main page as a whole: the look and geometry of its two order panels, scaling, the
 * placing of entries, and the full-screen switch by double click. Tests of settings and lists
 * build a MainPage on a FakeWindowShell without showing it; those that need real geometry,
 * painting or mouse input go through ShownBoard, which holds the page and its shell. Orders enter
 * through showOrders(), and placeEntries() on a panel's column widget gives back the boxes to
 * compare. By default each panel is 600 x 720, and many numbers below rest on that.
 */
#include "shown_board.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "page/stale_sign.h"
#include "widget/dynamic_layout.h"

#include <QLabel>
#include <QTest>

namespace {

// Counts up from "101", so numbers(3) ends at "103"; the entries keep three digits up to a count
// of 899.
QStringList numbers(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QString::number(100 + i);
    return list;
}

QColor fillOf(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window);
}

}  // namespace

class MainPageTest : public QObject {
    Q_OBJECT

private slots:
    void panelsLook_data()
    {
        QTest::addColumn<bool>("left");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("iconFamily");
        QTest::addColumn<QChar>("icon");
        QTest::addColumn<QString>("label");

        QTest::newRow("preparing") << true << QColor::fromRgba(0xFFFFC107) << "Material Icons Outlined"
                                   << QChar(0xE422) << "Tayyorlanmoqda";
        QTest::newRow("ready") << false << QColor::fromRgba(0xFF4CAF50) << "Material Icons Sharp" << QChar(0xE877)
                               << "Tayyor";
    }

    void panelsLook()
    {
        QFETCH(bool, left);
        QFETCH(QColor, colour);
        QFETCH(QString, iconFamily);
        QFETCH(QChar, icon);
        QFETCH(QString, label);

        FakeWindowShell shell;
        MainPage page(shell);
        const OrderPanel* panel = left ? page.preparingPanel() : page.readyPanel();
        QCOMPARE(fillOf(panel), colour);
        // A plain child widget paints its Window colour only with this flag on; the palette check
        // above would pass without it.
        QVERIFY(panel->autoFillBackground());

        QCOMPARE(panel->icon()->text(), QString(icon));
        QCOMPARE(panel->icon()->font().family(), iconFamily);
        QCOMPARE(panel->icon()->font().pixelSize(), 40);
        QCOMPARE(panel->icon()->palette().color(QPalette::WindowText), QColor(Qt::white));

        QCOMPARE(panel->label()->text(), label);
        QCOMPARE(panel->label()->font().pixelSize(), 32);
        QCOMPARE(panel->label()->font().weight(), QFont::Bold);
        QCOMPARE(panel->label()->palette().color(QPalette::WindowText), QColor(Qt::white));

        QCOMPARE(fillOf(panel->rule()), QColor(Qt::white));
        QCOMPARE(panel->columns()->itemHeight(), 80.0);
        const QStringList& list = left ? page.openedOrders() : page.closedOrders();
        // Compares addresses, not contents: the column widget reads the page's own list, so the
        // page must refill that list and never swap it for another. This is also why `list` is a
        // reference; a copy would have its own address.
        QCOMPARE(&panel->columns()->items(), &list);
    }

    void panelsShareTheWindowAndStackTheirParts_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 0.5") << 0.5;
        QTest::newRow("scale 1.5") << 1.5;
    }

    void panelsShareTheWindowAndStackTheirParts()
    {
        QFETCH(double, scale);
        // Each length is rounded by itself: at scale 1.5 the margin 24 becomes 36 and the gap 16
        // becomes 24; at 0.5 they are 12 and 8.
        const auto px = [scale](int size) { return qRound(size * scale); };
        ShownBoard board({.scale = scale});
        for (const OrderPanel* panel : {board.page.preparingPanel(), board.page.readyPanel()}) {
            // The scale changes what is inside a panel, not the panel's half of the 1200 px
            // window.
            QCOMPARE(panel->size(), QSize(600, 720));
            const QRect icon = panel->icon()->geometry();
            const QRect label = panel->label()->geometry();
            const QRect rule = panel->rule()->geometry();
            const QRect columns = panel->columns()->geometry();
            QCOMPARE(icon.topLeft(), QPoint(px(24), px(24)));
            QCOMPARE(icon.size(), QSize(px(40), px(40)));
            QCOMPARE(panel->icon()->font().pixelSize(), px(40));
            // QRect::right() is left + width - 1, so the first free pixel is right() + 1. At scale
            // 1 the icon covers 24 to 63 and the label starts at 64 + 16 = 80.
            QCOMPARE(label.left(), icon.right() + 1 + px(16));
            QCOMPARE(label.top(), px(24));
            QCOMPARE(panel->label()->font().pixelSize(), px(32));
            const int headerBottom = std::max(icon.bottom(), label.bottom()) + 1;
            // max() keeps the rule one pixel high at scales below 0.5, where px(1) rounds to 0.
            QCOMPARE(rule, QRect(px(24), headerBottom + px(16), 600 - 2 * px(24), std::max(1, px(1))));
            // The entries keep to the inner space; the widget reaches on to the panel's edge,
            // where a highlight beside the last column may show.
            const int listTop = rule.bottom() + 1 + px(16);
            QCOMPARE(columns, QRect(px(24), listTop, 600 - px(24), 720 - px(24) - listTop));
            // At scale 1 the widget is 576 wide but its entries get 552; the 24 between them is
            // the right margin.
            QCOMPARE(panel->columns()->listWidth(), 600 - 2 * px(24));
            QCOMPARE(panel->columns()->itemHeight(), 80 * scale);
        }
        QCOMPARE(board.page.readyPanel()->x(), 600);
    }

    // With scale = auto the numbers take the same share of every screen's height, as they do
    // of the 1200 x 720 window at scale 1; a number in the settings still wins.
    void autoScaleFollowsTheScreensHeight_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("byScreen");
        QTest::addColumn<double>("shown");
        // The expected factor is the screen's height over 720, and the width plays no part: 1080 /
        // 720 = 1.5 and 2160 / 720 = 3.
        QTest::newRow("1280 x 800") << QSize(1280, 800) << true << 800 / 720.0;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << true << 1.5;
        QTest::newRow("3840 x 2160") << QSize(3840, 2160) << true << 3.0;
        QTest::newRow("1920 x 1080, scale 1 set") << QSize(1920, 1080) << false << 1.0;
    }

    void autoScaleFollowsTheScreensHeight()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, byScreen);
        QFETCH(double, shown);

        // The height of the ink of "88", the first entry of the left panel.
        const auto digitHeight = [](ShownBoard& board) {
            board.page.showOrders({"88"}, {});
            DynamicColumnLayout* columns = board.page.preparingPanel()->columns();
            const QImage frame = columns->grab().toImage();
            // Any pixel that differs from the panel's fill counts as ink, softened glyph edges
            // included.
            const QRgb background = fillOf(board.page.preparingPanel()).rgb();
            int top = frame.height(), bottom = -1;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (frame.pixel(x, y) != background) {
                        top = std::min(top, y);
                        // Rows are read from the top down, so the last one with ink is the lowest
                        // and no max() is needed.
                        bottom = y;
                    }
            return bottom - top + 1;
        };
        ShownBoard designed;
        const int atDesign = digitHeight(designed);
        ShownBoard board({.scale = 1, .scaleByScreen = byScreen}, screen);
        const int got = digitHeight(board);
        qInfo("%dx%d: digits %d px, %.1f%% of the height", screen.width(), screen.height(), got,
              100.0 * got / screen.height());
        // Glyphs are drawn on whole pixels at each size, so their height may miss the exact
        // product by a little; the item height below has no such slack.
        QVERIFY2(std::abs(got - atDesign * shown) <= 2,
                 qPrintable(QStringLiteral("digits %1 px, %2 at 720 px").arg(got).arg(atDesign)));
        QCOMPARE(board.page.preparingPanel()->columns()->itemHeight(), 80 * shown);
    }

    // Twice the scale on twice the screen is the same board, twice as large.
    void scaleTwoOnA4kScreenIsFullHdScaleOneDoubled()
    {
        ShownBoard fullHd({}, {1920, 1080});
        ShownBoard uhd({.scale = 2}, {3840, 2160});
        QStringList ready;
        for (int i = 0; i < 60; ++i)
            ready << QString::number(201 + i);
        for (ShownBoard* board : {&fullHd, &uhd})
            board->page.showOrders(numbers(20), ready);

        // Exactly, but for the parts that hold text: a line of text does not double exactly.
        const auto parts = [](const MainPage& page) {
            // The flag marks the parts that hold text. Both pages are listed in the same order, so
            // an index means the same part in each.
            QList<std::pair<const QWidget*, bool>> widgets;
            for (const OrderPanel* panel : {page.preparingPanel(), page.readyPanel()}) {
                widgets << std::pair{panel, false} << std::pair{panel->icon(), false} << std::pair{panel->label(), true}
                        << std::pair{panel->pageNumber(), true} << std::pair{panel->rule(), false}
                        << std::pair{panel->columns(), false};
            }
            return widgets << std::pair{page.staleSign(), true};
        };
        const auto small = parts(fullHd.page);
        const auto large = parts(uhd.page);
        for (qsizetype i = 0; i < small.size(); ++i) {
            const auto [smallPart, text] = small[i];
            const QWidget* largePart = large[i].first;
            QCOMPARE(largePart->isHidden(), smallPart->isHidden());
            // A hidden part has a place in the layout only if it keeps one.
            if (smallPart->isHidden() && !smallPart->sizePolicy().retainSizeWhenHidden())
                continue;
            // Position and size are doubled separately because QRect's right edge is left + width
            // - 1: a width of 10 from 0 ends at 9, and twice that width ends at 19, not 18.
            const QRect doubled(smallPart->geometry().topLeft() * 2, smallPart->geometry().size() * 2);
            const QRect got = largePart->geometry();
            const int tolerance = text ? 1 : 0;
            QVERIFY2(std::abs(got.left() - doubled.left()) <= tolerance &&
                         std::abs(got.top() - doubled.top()) <= tolerance &&
                         std::abs(got.width() - doubled.width()) <= tolerance &&
                         std::abs(got.height() - doubled.height()) <= tolerance,
                     qPrintable(QDebug::toString(got) + " for " + QDebug::toString(doubled)));
        }

        const DynamicColumnLayout* smallColumns = fullHd.page.readyPanel()->columns();
        const DynamicColumnLayout* largeColumns = uhd.page.readyPanel()->columns();
        QCOMPARE(largeColumns->pageCount(), smallColumns->pageCount());
        QCOMPARE(uhd.page.readyPanel()->pageNumber()->text(), fullHd.page.readyPanel()->pageNumber()->text());
        const auto smallEntries = smallColumns->placeEntries();
        const auto largeEntries = largeColumns->placeEntries();
        QCOMPARE(largeEntries.size(), smallEntries.size());
        for (qsizetype i = 0; i < smallEntries.size(); ++i) {
            QCOMPARE(largeEntries[i].index, smallEntries[i].index);
            // Text widths round differently at the two sizes.
            const QRectF expected(smallEntries[i].box.topLeft() * 2, smallEntries[i].box.size() * 2);
            // A left edge adds up the widths of the columns before it, so rounding differences can
            // grow to the right. Tops are whole multiples of the item height, 80 and 160, and must
            // double exactly.
            QVERIFY2(std::abs(largeEntries[i].box.left() - expected.left()) <= 4 &&
                         std::abs(largeEntries[i].box.width() - expected.width()) <= 4 &&
                         largeEntries[i].box.top() == expected.top(),
                     qPrintable(QDebug::toString(largeEntries[i].box)));
        }
    }

    void entriesAreLargeWhiteAndInColumns()
    {
        ShownBoard board;
        board.page.showOrders(numbers(15), {"A-1"});
        const DynamicColumnLayout* columns = board.page.preparingPanel()->columns();
        // Whole rows only. At 720 high this is 7, so 15 entries fill two columns and put one in a
        // third; the check on placed.size() makes sure of that before index 2 * perColumn is read.
        const int perColumn = columns->height() / 80;
        const auto placed = columns->placeEntries();
        QVERIFY(placed.size() > 2 * perColumn);

        const QFontMetricsF metrics(columns->font());
        QFont entryFont;
        entryFont.setPixelSize(64);
        entryFont.setWeight(QFont::Bold);
        const qreal width = QFontMetricsF(entryFont).horizontalAdvance("101");
        QCOMPARE(placed[0].box, QRectF(0, 0, width, 80));
        QCOMPARE(placed[1].box, QRectF(0, 80, width, 80));
        // Entries run down a column first, so index 7 opens the second one. It starts a text width
        // plus 40 + 16 = 56 after the first.
        QCOMPARE(placed[perColumn].box, QRectF(width + 40 + 16, 0, width, 80));
        QCOMPARE(placed[2 * perColumn].box.left(), 2 * (width + 40 + 16));

        const auto ready = board.page.readyPanel()->columns()->placeEntries();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready[0].box, QRectF(0, 0, QFontMetricsF(entryFont).horizontalAdvance("A-1"), 80));
    }

    void operatorLabelsAndColours()
    {
        FakeWindowShell shell;
        MainPage page(shell, {.preparingLabel = "Preparing",
                              .readyLabel = "<b>Ready</b> &amp;",
                              .preparingColor = QColor(0xB5, 0x89, 0x00),
                              .readyColor = QColor(0x2E, 0x7D, 0x32)});
        QCOMPARE(page.preparingPanel()->label()->text(), "Preparing");
        QCOMPARE(page.readyPanel()->label()->text(), "<b>Ready</b> &amp;");
        // text() gives the markup back in any format; PlainText is what makes the label draw it as
        // written instead of in bold.
        QCOMPARE(page.readyPanel()->label()->textFormat(), Qt::PlainText);
        QCOMPARE(fillOf(page.preparingPanel()), QColor(0xB5, 0x89, 0x00));
        QCOMPARE(fillOf(page.readyPanel()), QColor(0x2E, 0x7D, 0x32));
    }

    void showOrdersRefillsTheSameListsInPlace()
    {
        FakeWindowShell shell;
        MainPage page(shell);
        const QStringList* opened = &page.openedOrders();
        page.showOrders(numbers(3), numbers(2));
        // One list gets shorter and the other empty, so entries left over from the first call
        // would show up in the checks below.
        page.showOrders({"7"}, {});
        QCOMPARE(&page.openedOrders(), opened);
        QCOMPARE(page.openedOrders(), QStringList{"7"});
        QVERIFY(page.closedOrders().isEmpty());
        QVERIFY(page.readyPanel()->columns()->placeEntries().isEmpty());
    }

    void columnsFollowTheHeight()
    {
        ShownBoard board;
        board.page.showOrders(numbers(12), {});
        const DynamicColumnLayout* columns = board.page.preparingPanel()->columns();
        auto columnCount = [columns] {
            QSet<qreal> lefts;
            for (const auto& entry : columns->placeEntries())
                lefts.insert(entry.box.left());
            return lefts.size();
        };
        QCOMPARE(columnCount(), 2);  // 7 fit a column at 720
        board.page.resize(1200, 400);
        // The new size may reach the layout only once events have run, so the count is polled.
        QTRY_COMPARE(columnCount(), 3);
    }

    void doubleClickAnywhereSwitchesFullScreen_data()
    {
        QTest::addColumn<QString>("where");
        for (const char* where : {"panel", "icon", "label", "rule", "entry", "ready panel"})
            QTest::newRow(where) << QString(where);
    }

    void doubleClickAnywhereSwitchesFullScreen()
    {
        QFETCH(QString, where);
        ShownBoard board;
        board.page.showOrders({"42"}, {"43"});
        const OrderPanel* panel = where == "ready panel" ? board.page.readyPanel() : board.page.preparingPanel();
        // Serves "panel" and "ready panel": 600 down is well below the single entry, on empty
        // space. In the ready panel this is x = 900 of the page.
        QPoint point = panel->mapTo(&board.page, QPoint(300, 600));
        // Each point lies inside its part: the middle of the 40 px icon, y = 0 on a rule one pixel
        // high, and half-way down the 80 px entry.
        if (where == "icon")
            point = panel->icon()->mapTo(&board.page, QPoint(20, 20));
        else if (where == "label")
            point = panel->label()->mapTo(&board.page, QPoint(10, 10));
        else if (where == "rule")
            point = panel->rule()->mapTo(&board.page, QPoint(100, 0));
        else if (where == "entry")
            point = panel->columns()->mapTo(&board.page, QPoint(10, 40));

        // Clicking the window rather than a widget lets Qt pick the widget under the point, so the
        // event has to find its own way from that child to the switch.
        QTest::mouseDClick(board.page.windowHandle(), Qt::LeftButton, {}, point);
        // The whole log is compared, so nothing may have been recorded before the click.
        QCOMPARE(board.shell.calls, (QStringList{"isFullScreen", "setFullScreen(true)"}));
        QTest::mouseDClick(board.page.windowHandle(), Qt::LeftButton, {}, point);
        // mid(2) skips the pair from the first double click. The fake kept fullScreen = true from
        // it, so the page now has to ask for false.
        QCOMPARE(board.shell.calls.mid(2), (QStringList{"isFullScreen", "setFullScreen(false)"}));
        QVERIFY(!board.shell.fullScreen);
    }

    void failingSwitchIsReportedAndChangesNothing()
    {
        ShownBoard board;
        // This prefix leaves isFullScreen() working, so the error comes from the switch itself.
        board.shell.failAt = "setFullScreen";
        // Must come before the click: the warning has to match this text in full, and the test
        // fails if it never arrives.
        QTest::ignoreMessage(QtWarningMsg, "uncaught error during full-screen switch : cannot setFullScreen(true)");
        QTest::mouseDClick(board.page.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!board.shell.fullScreen);
    }
};

QTEST_MAIN(MainPageTest)
#include "main_page_test.moc"
