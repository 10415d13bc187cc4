#include "page/main_page.h"
#include "page/order_panel.h"
#include "scripted_http_server.h"
#include "setup/card_text.h"
#include "setup/setup_card_view.h"
#include "shown_board.h"

#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray pairingUrl = "http://127.0.0.2:8080/#code=q3VbX0dPzR1-8kLmN_aW2A";

QByteArray document(int version, const QByteArray& setup)
{
    return R"({"version":)" + QByteArray::number(version) + R"(,"wait":["A1","A2"],"done":["B7"])" +
           (setup.isEmpty() ? "" : R"(,"setup":)" + setup) + "}";
}

const QByteArray withCard = document(1, R"({"network":"ready","url":")" + pairingUrl + R"("})");

// The window as the screen shows it.
QImage windowImage(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// What zbarimg reads from `image`, without its line end.
QByteArray decodedQrCode(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("window.png");
    if (!image.save(file))
        return "(not saved)";
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", file});
    zbar.waitForFinished(30000);
    return zbar.readAllStandardOutput().trimmed();
}

// The width of the first dark run from the top left of `area`: the top edge of the QR code's
// top-left finder pattern, seven modules wide.
int finderEdgePixels(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                continue;
            int end = x;
            while (end <= area.right() && image.pixel(end, y) == qRgb(0, 0, 0))
                ++end;
            return end - x;
        }
    }
    return 0;
}

}  // namespace

class SetupCardTest : public QObject {
    Q_OBJECT

private slots:
    // The card asks only for what can be done: without a network there is no code, so no
    // hint to scan it either.
    void cardText_data()
    {
        using Network = queue::SetupCard::Network;
        QTest::addColumn<int>("network");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("code");

        QTest::newRow("no cable") << int(Network::noCable) << "" << "No network cable" << false;
        QTest::newRow("no address") << int(Network::noAddress) << "" << "Waiting for a network address" << false;
        QTest::newRow("code in the fragment") << int(Network::ready) << "http://192.168.1.20:8080/#code=abc"
                                              << "Staff page: http://192.168.1.20:8080" << true;
        QTest::newRow("code in the query") << int(Network::ready) << "https://board.local/?code=abc#x"
                                           << "Staff page: https://board.local" << true;
        QTest::newRow("a path is kept") << int(Network::ready) << "http://10.0.0.5/staff/#code=abc"
                                        << "Staff page: http://10.0.0.5/staff/" << true;
    }

    void cardText()
    {
        QFETCH(int, network);
        QFETCH(QString, url);
        QFETCH(QString, line);
        QFETCH(bool, code);
        SetupCardView view(nullptr);
        view.resize(640, 720);
        view.showCard(queue::SetupCard{queue::SetupCard::Network(network), url.toStdString()});
        const QImage shown = view.grab().toImage();
        QCOMPARE(view.networkText(), line);
        QCOMPARE(view.hintText(), code ? "Scan with the kitchen tablet to pair it" : "");
        QCOMPARE(view.modulePixels() > 0, code);
        QCOMPARE(finderEdgePixels(shown.convertToFormat(QImage::Format_RGB32), shown.rect()) > 0, code);
    }

    // The card covers the ready panel while the service sends it, with a QR code a phone reads
    // across a shop; the stream's next document without it takes it away at once.
    void cardComesAndGoesWithTheService()
    {
        QByteArray polled = withCard;
        ScriptedHttpServer server([&](const QByteArray& path) -> CannedReply {
            if (path == "/api/v1/queue/events")
                return {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: " + withCard + "\n\n",
                        .keepOpen = true};
            return {httpResponse(200, polled)};
        });
        QVERIFY(server.port() != 0);
        ShownBoard board({.polling = {.queueUrl = server.url(), .period = 60s}, .live = true}, {1920, 1080});
        const SetupCardView* card = board.page.setupCard();
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 5000);
        QCOMPARE(card->geometry(), board.page.readyPanel()->geometry());
        QCOMPARE(card->networkText(), "Staff page: http://127.0.0.2:8080");
        // The preparing panel goes on under it.
        QCOMPARE(board.page.openedOrders(), (QStringList{"A1", "A2"}));
        QVERIFY(board.page.preparingPanel()->isVisible());

        QTRY_VERIFY(finderEdgePixels(windowImage(board.page), card->geometry()) > 0);
        const QImage image = windowImage(board.page);
        QCOMPARE(image.size(), QSize(1920, 1080));
        QCOMPARE(decodedQrCode(image.copy(card->geometry())), pairingUrl);
        const int module = finderEdgePixels(image, card->geometry()) / 7;
        QCOMPARE(module * 7, finderEdgePixels(image, card->geometry()));
        QCOMPARE(module, card->modulePixels());
        QVERIFY2(module >= 8, qPrintable(QString("%1 px per module").arg(module)));
        // Nothing of the code strays onto the preparing panel.
        QCOMPARE(finderEdgePixels(image, board.page.preparingPanel()->geometry()), 0);

        polled = document(2, {});
        server.sendToOpen("data: " + polled + "\n\n");
        QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible(), 1000);
        // The ready panel's own green is back where the card stood.
        QTRY_COMPARE(windowImage(board.page).pixel(1900, 1060), BoardSettings{}.readyColor.rgb());
    }
};

QTEST_MAIN(SetupCardTest)
#include "setup_card_test.moc"
