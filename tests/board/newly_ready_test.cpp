/*
 * Runs a real page against a scripted server and checks which ready entries are painted as
 * highlighted. A test hands the next list to the fixture's show(), which changes what the server
 * answers and waits until a poll has brought it to the page. The look is then read back from the
 * screen pixels, not from the page's state. Pixel checks are retried, because painting follows the
 * change of the lists with a delay.
 */
#include "fake_window_shell.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "scripted_http_server.h"
#include "widget/dynamic_layout.h"

#include <QScreen>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QColor green = QColor::fromRgba(0xFF4CAF50);
const QColor white = Qt::white;

// Joins the entries with quote, comma, quote, and the literals around them supply the outer
// quotes: 101 and 102 become "done": ["101", "102"]. It needs at least one entry, because an empty
// list would come out as an array holding one empty string.
QByteArray queueDocument(const QStringList& ready)
{
    return R"({"wait": [], "done": [")" + ready.join(R"(", ")").toUtf8() + R"("]})";
}

// A shown board polling a server whose answer the test sets.
struct PolledBoard {
    QStringList ready;
    bool answering = true;
    // The handler reads ready and answering at each request, so a test steers the service by
    // assigning to them. Both are declared before the server and the page after it, so the page
    // goes first on destruction and the values the handler reads go last.
    ScriptedHttpServer server{[this](const QByteArray&) {
        return answering ? CannedReply{httpResponse(200, queueDocument(ready))}
                         : CannedReply{httpResponse(503, "down")};
    }};
    FakeWindowShell shell;
    MainPage page;
    bool exposed = false;

    explicit PolledBoard(std::chrono::milliseconds highlightFor)
        : page(shell, {.polling = {.queueUrl = server.url(), .period = 100ms}, .highlightReady = highlightFor})
    {
        page.resize(1200, 720);
        page.show();
        exposed = QTest::qWaitForWindowExposed(&page);
    }

    // Serves `next` and waits until the board shows it.
    bool show(const QStringList& next)
    {
        ready = next;
        return QTest::qWaitFor([&] { return page.closedOrders() == next; }, 5000);
    }

    enum class Look { plain, highlighted, missing };

    // How the window shows an entry of the ready panel: white digits on the panel's green,
    // or green digits on a white box. Read from what was painted to the window, so a
    // change that was never repainted does not show.
    Look lookOf(const QString& entry) const
    {
        // Grabs the window from the screen instead of rendering the page anew, since rendering
        // would itself paint a change that the page had failed to repaint.
        const QImage image = page.screen()->grabWindow(page.winId()).toImage();
        const DynamicColumnLayout* columns = page.readyPanel()->columns();
        for (const auto& placed : columns->placeEntries()) {
            if (page.closedOrders()[placed.index] != entry)
                continue;
            // The boxes are in the coordinates of the columns widget, while the grabbed image
            // starts at the page's corner, so they are shifted by the offset between the two.
            const QRect box = placed.box.toRect().translated(columns->mapTo(&page, QPoint()));
            // Above the digits: the box's own fill.
            const QColor ground = image.pixelColor(box.center().x(), box.top() + 3);
            bool greenInk = false;
            bool whiteInk = false;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left() + 2; x < box.right() - 2; ++x) {
                    greenInk |= image.pixelColor(x, y) == green;
                    whiteInk |= image.pixelColor(x, y) == white;
                }
            // The ground decides between the two looks, because its own pixels already set one of
            // the ink flags. The other flag then proves that digits are there: a white box without
            // any green pixel counts as missing, not as highlighted.
            if (ground == white && greenInk)
                return Look::highlighted;
            if (ground == green && whiteInk)
                return Look::plain;
            return Look::missing;
        }
        return Look::missing;
    }
};

}  // namespace

class NewlyReadyTest : public QObject {
    Q_OBJECT

private slots:
    void highlights_data()
    {
        QTest::addColumn<int>("highlightMs");
        QTest::addColumn<QList<QStringList>>("answers");
        QTest::addColumn<QStringList>("highlighted");
        QTest::addColumn<QStringList>("plain");

        // The 60000 ms in the rows below outlast the test, so a highlight that disappears there
        // was ended by an answer and not by its time.
        const QStringList before{"101", "102"};
        const QStringList after{"101", "102", "103"};
        QTest::newRow("the first answer highlights nothing")
            << 60000 << QList<QStringList>{after} << QStringList{} << after;
        QTest::newRow("a new entry stands out, old ones do not")
            << 60000 << QList<QStringList>{before, after} << QStringList{"103"} << before;
        QTest::newRow("it stays through answers that keep it")
            << 60000 << QList<QStringList>{before, after, after, {"103", "101"}} << QStringList{"103"}
            << QStringList{"101"};
        // 103 arrives, drops out and returns in front of the others. It has to be highlighted
        // again, while 101 and 102, which never left, stay plain.
        QTest::newRow("leaving ends it, coming back soon takes it up again")
            << 60000 << QList<QStringList>{before, after, before, {"103", "101", "102"}} << QStringList{"103"}
            << before;
        QTest::newRow("off") << 0 << QList<QStringList>{before, after} << QStringList{} << after;
    }

    void highlights()
    {
        QFETCH(int, highlightMs);
        QFETCH(QList<QStringList>, answers);
        QFETCH(QStringList, highlighted);
        QFETCH(QStringList, plain);

        PolledBoard board(std::chrono::milliseconds{highlightMs});
        QVERIFY(board.exposed);
        for (const QStringList& answer : answers)
            QVERIFY(board.show(answer));
        for (const QString& entry : highlighted)
            QTRY_COMPARE(board.lookOf(entry), PolledBoard::Look::highlighted);
        for (const QString& entry : plain)
            QTRY_COMPARE(board.lookOf(entry), PolledBoard::Look::plain);
    }

    void highlightEndsWhenItsTimeIsUpWithoutAnotherAnswer()
    {
        // 600 ms is long enough to see the highlight first and short enough to run out within the
        // 3000 ms allowed below.
        PolledBoard board(600ms);
        QVERIFY(board.exposed);
        QVERIFY(board.show({"7"}));
        QVERIFY(board.show({"7", "8"}));
        QTRY_COMPARE(board.lookOf("8"), PolledBoard::Look::highlighted);
        // No answer repaints the board from here: only the end of the highlight can.
        board.answering = false;
        QTRY_COMPARE_WITH_TIMEOUT(board.lookOf("8"), PolledBoard::Look::plain, 3000);
        // The 503 answers leave the lists as they were, so the entry turned plain while still
        // being shown.
        QCOMPARE(board.page.closedOrders(), (QStringList{"7", "8"}));
    }
};

QTEST_MAIN(NewlyReadyTest)
#include "newly_ready_test.moc"
