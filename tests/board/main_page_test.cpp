#include "fake_window_shell.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "widget/dynamic_layout.h"

#include <QLabel>
#include <QTest>

namespace {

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

// A board as the window shows it: 1200 x 720, on screen so clicks reach it.
struct ShownBoard {
    FakeWindowShell shell;
    MainPage page{shell};

    ShownBoard()
    {
        page.resize(1200, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
};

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
        QCOMPARE(&panel->columns()->items(), &list);
    }

    void panelsShareTheWindowAndStackTheirParts()
    {
        ShownBoard board;
        for (const OrderPanel* panel : {board.page.preparingPanel(), board.page.readyPanel()}) {
            QCOMPARE(panel->size(), QSize(600, 720));
            const QRect icon = panel->icon()->geometry();
            const QRect label = panel->label()->geometry();
            const QRect rule = panel->rule()->geometry();
            const QRect columns = panel->columns()->geometry();
            QCOMPARE(icon.topLeft(), QPoint(24, 24));
            QCOMPARE(icon.size(), QSize(40, 40));
            QCOMPARE(label.left(), icon.right() + 1 + 16);
            QCOMPARE(label.top(), 24);
            const int headerBottom = std::max(icon.bottom(), label.bottom()) + 1;
            QCOMPARE(rule, QRect(24, headerBottom + 16, 600 - 2 * 24, 1));
            QCOMPARE(columns, QRect(24, rule.bottom() + 1 + 16, 600 - 2 * 24, 720 - 24 - (rule.bottom() + 1 + 16)));
        }
        QCOMPARE(board.page.readyPanel()->x(), 600);
    }

    void entriesAreLargeWhiteAndInColumns()
    {
        ShownBoard board;
        board.page.showOrders(numbers(15), {"A-1"});
        const DynamicColumnLayout* columns = board.page.preparingPanel()->columns();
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
        QCOMPARE(placed[perColumn].box, QRectF(width + 40 + 16, 0, width, 80));
        QCOMPARE(placed[2 * perColumn].box.left(), 2 * (width + 40 + 16));

        const auto ready = board.page.readyPanel()->columns()->placeEntries();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready[0].box, QRectF(0, 0, QFontMetricsF(entryFont).horizontalAdvance("A-1"), 80));
    }

    void operatorLabelsAreShownAsWritten()
    {
        FakeWindowShell shell;
        MainPage page(shell, {.preparingLabel = "Preparing", .readyLabel = "<b>Ready</b> &amp;"});
        QCOMPARE(page.preparingPanel()->label()->text(), "Preparing");
        QCOMPARE(page.readyPanel()->label()->text(), "<b>Ready</b> &amp;");
        QCOMPARE(page.readyPanel()->label()->textFormat(), Qt::PlainText);
    }

    void showOrdersRefillsTheSameListsInPlace()
    {
        FakeWindowShell shell;
        MainPage page(shell);
        const QStringList* opened = &page.openedOrders();
        page.showOrders(numbers(3), numbers(2));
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
        QPoint point = panel->mapTo(&board.page, QPoint(300, 600));
        if (where == "icon")
            point = panel->icon()->mapTo(&board.page, QPoint(20, 20));
        else if (where == "label")
            point = panel->label()->mapTo(&board.page, QPoint(10, 10));
        else if (where == "rule")
            point = panel->rule()->mapTo(&board.page, QPoint(100, 0));
        else if (where == "entry")
            point = panel->columns()->mapTo(&board.page, QPoint(10, 40));

        QTest::mouseDClick(board.page.windowHandle(), Qt::LeftButton, {}, point);
        QCOMPARE(board.shell.calls, (QStringList{"isFullScreen", "setFullScreen(true)"}));
        QTest::mouseDClick(board.page.windowHandle(), Qt::LeftButton, {}, point);
        QCOMPARE(board.shell.calls.mid(2), (QStringList{"isFullScreen", "setFullScreen(false)"}));
        QVERIFY(!board.shell.fullScreen);
    }

    void failingSwitchIsReportedAndChangesNothing()
    {
        ShownBoard board;
        board.shell.failAt = "setFullScreen";
        QTest::ignoreMessage(QtWarningMsg, "uncaught error during full-screen switch : cannot setFullScreen(true)");
        QTest::mouseDClick(board.page.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!board.shell.fullScreen);
    }
};

QTEST_MAIN(MainPageTest)
#include "main_page_test.moc"
