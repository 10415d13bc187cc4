// Lists too long for their panels: shown a page at a time, so that no number is hidden.
#include "shown_board.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "page/stale_sign.h"
#include "paging/page_turner.h"
#include "widget/dynamic_layout.h"

#include <QLabel>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QStringList numbers(int first, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(first + i);
    return list;
}

// Each page of a panel's list, as the entries it places; the panel is left on its page.
QList<QList<DynamicColumnLayout::PlacedEntry>> everyPage(DynamicColumnLayout* columns)
{
    const int shown = columns->shownPage();
    QList<QList<DynamicColumnLayout::PlacedEntry>> pages;
    for (int page = 0; page < columns->pageCount(); ++page) {
        columns->showPage(page);
        pages << columns->placeEntries();
    }
    columns->showPage(shown);
    return pages;
}

// Counts the paints of a widget and of all its children.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

class BoardPagesTest : public QObject {
    Q_OBJECT

private slots:
    // The pages hold the whole list once, in order, each entry wholly inside the list's area.
    void everyEntryShowsWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<int>("pageCount");

        QTest::newRow("60 in the window") << QSize(1200, 720) << 1.0 << numbers(101, 60) << 3;
        QTest::newRow("60 in full screen") << QSize(1920, 1080) << 1.0 << numbers(101, 60) << 2;
        QTest::newRow("four digits in the window") << QSize(1200, 720) << 1.0 << numbers(1001, 30) << 3;
        QTest::newRow("five digits in the window") << QSize(1200, 720) << 1.0 << numbers(10001, 30) << 3;
        QTest::newRow("scale 2 on a 4K screen") << QSize(3840, 2160) << 2.0 << numbers(101, 60) << 2;
        QTest::newRow("scale 2 in the window, the page number under the label") << QSize(1200, 720) << 2.0 << numbers(101, 12) << 6;
        QTest::newRow("one longer than the panel, drawn smaller")
            << QSize(1200, 720) << 1.0 << numbers(101, 10) + QStringList{"12345678901234567890"} + numbers(201, 5)
            << 2;
    }

    void everyEntryShowsWhole()
    {
        QFETCH(QSize, window);
        QFETCH(double, scale);
        QFETCH(QStringList, ready);
        QFETCH(int, pageCount);

        ShownBoard board({.scale = scale}, window);
        board.page.showOrders({}, ready);
        DynamicColumnLayout* columns = board.page.readyPanel()->columns();
        const QRectF area(0, 0, columns->listWidth(), columns->height());
        QCOMPARE(columns->pageCount(), pageCount);

        qsizetype next = 0;
        for (const auto& page : everyPage(columns)) {
            for (const auto& entry : page) {
                QCOMPARE(entry.index, next++);
                QVERIFY2(area.contains(entry.box),
                         qPrintable(ready[entry.index] + " at " + QDebug::toString(entry.box)));
            }
        }
        QCOMPARE(next, ready.size());
    }

    void aFittingListDoesNotPage_data()
    {
        QTest::addColumn<QStringList>("ready");
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("three full columns") << numbers(101, 21);
    }

    void aFittingListDoesNotPage()
    {
        QFETCH(QStringList, ready);
        ShownBoard board;
        board.page.showOrders(numbers(101, 5), ready);
        for (const OrderPanel* panel : {board.page.preparingPanel(), board.page.readyPanel()}) {
            QVERIFY(panel->columns()->pageCount() <= 1);
            QVERIFY(panel->pageNumber()->isHidden());
            QVERIFY(!panel->pages().isTurning());
        }
        QCOMPARE(board.page.readyPanel()->columns()->placeEntries().size(), ready.size());
    }

    // The page number follows the label in the label's size; the header keeps its height and
    // the stale sign its place.
    void pageNumberAfterTheLabel()
    {
        ShownBoard board;
        const OrderPanel* panel = board.page.readyPanel();
        board.page.staleSign()->showSince({});
        const QRect staleSign = board.page.staleSign()->geometry();
        const QRect rule = panel->rule()->geometry();

        board.page.showOrders({}, numbers(101, 60));
        QTRY_VERIFY(panel->pageNumber()->isVisible());
        QCOMPARE(panel->pageNumber()->text(), "1/3");
        QCOMPARE(panel->pageNumber()->font(), panel->label()->font());
        QCOMPARE(panel->pageNumber()->x(), panel->label()->geometry().right() + 1 + OrderPanel::headerSpacing);
        QCOMPARE(panel->pageNumber()->y(), panel->label()->y());
        QCOMPARE(board.page.staleSign()->geometry(), staleSign);
        QCOMPARE(panel->rule()->geometry(), rule);
        QVERIFY(board.page.preparingPanel()->pageNumber()->isHidden());
    }

    void pagesTurnOnTheirOwn()
    {
        ShownBoard board({.pageTurn = 100ms});
        OrderPanel* panel = board.page.readyPanel();
        board.page.showOrders({}, numbers(101, 60));
        QTRY_COMPARE(panel->pageNumber()->text(), "2/3");
        QCOMPARE(panel->columns()->placeEntries().first().index, 21);
        QTRY_COMPARE(panel->pageNumber()->text(), "3/3");
        QTRY_COMPARE(panel->pageNumber()->text(), "1/3");
    }

    // After an answer or a resize the panel stays on its page number while that page is
    // there, else goes to the first; the cycle is not restarted.
    void answerOrResizeKeepsThePage_data()
    {
        QTest::addColumn<QStringList>("ready");  // empty: the same answer
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("pageNumber");  // empty: not paging

        QTest::newRow("the same answer") << numbers(101, 60) << QSize(1200, 720) << "3/3";
        QTest::newRow("a shorter list, still three pages") << numbers(101, 50) << QSize(1200, 720) << "3/3";
        QTest::newRow("two pages") << numbers(101, 40) << QSize(1200, 720) << "1/2";
        QTest::newRow("a list that fits") << numbers(101, 20) << QSize(1200, 720) << "";
        QTest::newRow("resized to full screen") << numbers(101, 60) << QSize(1920, 1080) << "1/2";
        QTest::newRow("resized lower") << numbers(101, 60) << QSize(1200, 480) << "3/5";
    }

    void answerOrResizeKeepsThePage()
    {
        QFETCH(QStringList, ready);
        QFETCH(QSize, window);
        QFETCH(QString, pageNumber);

        ShownBoard board({.pageTurn = 60s});
        OrderPanel* panel = board.page.readyPanel();
        board.page.showOrders({}, numbers(101, 60));
        panel->pages().turnTo(2);
        QTest::qWait(100);

        board.page.showOrders({}, ready);
        board.page.resize(window);
        QTRY_COMPARE(panel->columns()->height(), window.height() - (720 - 599));
        if (pageNumber.isEmpty()) {
            QVERIFY(panel->pageNumber()->isHidden());
            QVERIFY(!panel->pages().isTurning());
            return;
        }
        QCOMPARE(panel->pageNumber()->text(), pageNumber);
        QCOMPARE(panel->columns()->shownPage(), panel->pages().page());
        QVERIFY2(panel->pages().timeToTurn() <= 60s - 100ms, "the cycle was restarted");
    }

    // An answer with newly ready entries turns the ready panel to the first of them in list
    // order, and its page gets a whole turn.
    void newlyReadyTurnsToItsPage_data()
    {
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QString>("pageNumber");

        const QStringList before = numbers(101, 60);
        QTest::newRow("at the end") << before + QStringList{"999"} << "3/3";
        QStringList two = before;
        two.insert(40, "998");
        two.insert(25, "999");
        QTest::newRow("two: the first in list order") << two << "2/3";
        QTest::newRow("on the page shown") << QStringList{"999"} + before << "1/3";
    }

    void newlyReadyTurnsToItsPage()
    {
        QFETCH(QStringList, ready);
        QFETCH(QString, pageNumber);

        ShownBoard board({.pageTurn = 60s});
        OrderPanel* panel = board.page.readyPanel();
        board.page.showOrders(numbers(101, 30), numbers(101, 60));
        QTest::qWait(100);

        board.page.showOrders(numbers(101, 30), ready);
        QCOMPARE(panel->pageNumber()->text(), pageNumber);
        QCOMPARE(panel->columns()->shownPage(), panel->pages().page());
        QVERIFY(panel->pages().timeToTurn() > 60s - 100ms);
        QCOMPARE(board.page.preparingPanel()->pageNumber()->text(), "1/2");
    }

    void turningAPageRepaintsThatPanelOnly()
    {
        ShownBoard board({.pageTurn = 300ms});
        board.page.showOrders(numbers(101, 5), numbers(101, 60));
        QTest::qWait(50);
        PaintCounter preparing(board.page.preparingPanel());
        PaintCounter readyColumns(board.page.readyPanel()->columns());

        QTRY_COMPARE(board.page.readyPanel()->pageNumber()->text(), "2/3");
        QTRY_VERIFY(readyColumns.paints > 0);
        QTest::qWait(50);
        QCOMPARE(preparing.paints, 0);
    }

    // The longest number the queue service takes, in its widest letter, and a short one show
    // whole inside the list's area at every scale, in the window and on a full HD screen:
    // drawn smaller where they would be cut at the panel's edge or bottom. So does the header
    // with its page number and the stale sign.
    void theLongestNumberShowsWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        for (const QSize window : {QSize(1200, 720), QSize(1920, 1080)})
            for (const double scale : {0.5, 1.0, 2.0, 4.0})
                QTest::addRow("%dx%d at %g", window.width(), window.height(), scale) << window << scale;
    }

    void theLongestNumberShowsWhole()
    {
        QFETCH(QSize, window);
        QFETCH(double, scale);

        ShownBoard board({.scale = scale}, window);
        const OrderPanel* panel = board.page.preparingPanel();
        DynamicColumnLayout* columns = panel->columns();
        const QRgb background = panel->palette().color(QPalette::Window).rgb();
        for (const QString number : {"WWWWWWWWWWWW", "102"}) {
            board.page.showOrders({number}, {});
            const QImage frame = columns->grab().toImage();
            QRect ink;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (frame.pixel(x, y) != background)
                        ink |= QRect(x, y, 1, 1);
            // Text cut by the widget's edge would reach that edge.
            const QRect inside(0, 1, columns->listWidth(), columns->height() - 2);
            QVERIFY2(!ink.isEmpty() && inside.contains(ink),
                     qPrintable(number + " drawn over " + QDebug::toString(ink) + " in " + QDebug::toString(inside)));
        }

        board.page.showOrders({}, numbers(101, 60));
        board.page.staleSign()->showSince({});
        for (const OrderPanel* panel : {board.page.preparingPanel(), board.page.readyPanel()}) {
            const int inner = qRound(OrderPanel::innerSpace * scale);
            const QRect content(inner, 0, panel->width() - 2 * inner, panel->height());
            // Squeezed below its size, a text is cut too; the icons have theirs fixed.
            for (const QWidget* part : panel->findChildren<QWidget*>()) {
                if (part->isVisible() && part != panel->columns())
                    QVERIFY2(content.contains(part->mapTo(panel, part->rect().topLeft())) &&
                                 content.contains(part->mapTo(panel, part->rect().bottomRight())) &&
                                 (part->width() >= part->sizeHint().width() ||
                                  part->minimumWidth() == part->maximumWidth()),
                             qPrintable(QDebug::toString(part) + " at " + QDebug::toString(part->geometry())));
            }
        }
    }

    // With the wait, the page numbers and the stale sign, each header shows its label whole and
    // beside or under it everything else whole, at every scale, in the window and on a full HD
    // screen; the label is drawn smaller only when it could not fit even alone.
    void theLabelShowsWholeWithAllAfterIt_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("preparing");
        QTest::addColumn<QString>("ready");
        const std::pair<QString, QString> labels[] = {{"Tayyorlanmoqda", "Tayyor"}, {"Preparing", "Olib keting"}};
        for (const QSize window : {QSize(1200, 720), QSize(1920, 1080)})
            // At 0.95 the smaller sizes round up.
            for (const double scale : {0.5, 0.95, 1.0, 1.5, 2.0, 3.0, 4.0})
                for (const auto& [preparing, ready] : labels)
                    QTest::addRow("%dx%d at %g, %s", window.width(), window.height(), scale, qPrintable(preparing))
                        << window << scale << preparing << ready;
    }

    void theLabelShowsWholeWithAllAfterIt()
    {
        QFETCH(QSize, window);
        QFETCH(double, scale);
        QFETCH(QString, preparing);
        QFETCH(QString, ready);

        ShownBoard board({.preparingLabel = preparing, .readyLabel = ready, .scale = scale}, window);
        board.page.showOrders(numbers(101, 80), numbers(101, 80));
        board.page.preparingPanel()->setNote("~3–5 daq");
        board.page.staleSign()->showSince({});
        // A second line makes the list lower, which may change the page number once more.
        QTest::qWait(50);

        for (const OrderPanel* panel : {board.page.preparingPanel(), board.page.readyPanel()}) {
            const bool isReady = panel == board.page.readyPanel();
            QCOMPARE(panel->label()->text(), isReady ? ready : preparing);
            const int inner = qRound(OrderPanel::innerSpace * scale);
            const QRect header(inner, 0, panel->width() - 2 * inner, panel->rule()->y());
            QList<const QLabel*> texts{panel->label(), panel->pageNumber()};
            texts << (isReady ? board.page.staleSign()->time() : panel->noteLabel());
            QList<QRect> drawn{panel->icon()->geometry()};
            for (const QLabel* text : texts) {
                const QRect box(text->mapTo(panel, text->contentsRect().topLeft()), text->contentsRect().size());
                const QSize whole = text->fontMetrics().size(Qt::TextSingleLine, text->text());
                QVERIFY2(text->isVisible() && header.contains(box) && box.width() >= whole.width() &&
                             box.height() >= whole.height(),
                         qPrintable(text->text() + " drawn in " + QDebug::toString(box) + ", needs " +
                                    QDebug::toString(whole) + " inside " + QDebug::toString(header)));
                for (const QRect& other : drawn)
                    QVERIFY2(!box.intersects(other), qPrintable(text->text() + " over another part"));
                drawn << box;
            }
            if (isReady) {
                const StaleSign* sign = board.page.staleSign();
                QVERIFY(header.contains(QRect(sign->mapTo(panel, QPoint()), sign->size())));
            }

            QFont fullSize = panel->label()->font();
            fullSize.setPixelSize(qRound(OrderPanel::labelPixelSize * scale));
            const int labelAlone = qRound((OrderPanel::iconPixelSize + OrderPanel::headerSpacing) * scale) +
                                   QFontMetrics(fullSize).horizontalAdvance(panel->label()->text());
            QVERIFY2(panel->label()->font().pixelSize() == fullSize.pixelSize() || labelAlone > header.width(),
                     qPrintable(QStringLiteral("the label drawn at %1 px, though it fits at %2")
                                    .arg(panel->label()->font().pixelSize())
                                    .arg(fullSize.pixelSize())));
        }
    }

    // A highlight beside the last column reaches into the panel's inner space whole.
    void highlightBesideTheLastColumnShowsWhole()
    {
        const QStringList items{"8888"};
        DynamicColumnLayout columns(items, 80);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::darkGreen);
        columns.setPalette(palette);
        columns.setAutoFillBackground(true);
        columns.setHighlightTest([](qsizetype) { return true; });
        QFont font;
        font.setPixelSize(DynamicColumnLayout::entryPixelSize);
        font.setWeight(QFont::Bold);
        const int textWidth = qCeil(QFontMetricsF(font).horizontalAdvance("8888"));
        columns.setOverhang(24);
        columns.resize(textWidth + 2 + 24, 600);
        columns.show();
        QVERIFY(QTest::qWaitForWindowExposed(&columns));
        QCOMPARE(columns.pageCount(), 1);

        const QImage frame = columns.grab().toImage();
        const int boxEnd = textWidth + 2 * int(DynamicColumnLayout::highlightPadding);
        QCOMPARE(frame.pixelColor(boxEnd - 5, 40), QColor(Qt::white));
        QCOMPARE(frame.pixelColor(boxEnd + 2, 40), QColor(Qt::darkGreen));
    }
};

QTEST_MAIN(BoardPagesTest)
#include "board_pages_test.moc"
