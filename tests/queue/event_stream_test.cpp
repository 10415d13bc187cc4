/*
 * Checks that queue::EventStreamParser turns the bytes of an event stream into the same events
 * wherever the network cuts them. events() runs each row of its table through feedInChunks() in
 * one piece, split once at each position, and byte by byte. feedInChunks() uses one parser per run
 * and folds the results of its feed() calls into one Outcome, which has to match the row each
 * time. A refusal is final for a parser, which refusedStreamStaysRefused() checks on its own.
 */
#include "queue/event_stream.h"

#include <QTest>

namespace {

struct Outcome {
    QByteArrayList events;
    bool sawLine = false;
    bool refused = false;
};

// The cuts are positions in the input, in rising order; the end of the input is added as the last
// one, so that the tail is fed too. Feeding goes on after a refusal, so an event sent past it
// would show up in the outcome.
Outcome feedInChunks(const QByteArray& input, int maxEventBytes, const QList<int>& cuts)
{
    queue::EventStreamParser parser{std::size_t(maxEventBytes)};
    Outcome outcome;
    int from = 0;
    for (int to : cuts + QList<int>{int(input.size())}) {
        auto fed = parser.feed(std::string_view(input.constData() + from, std::size_t(to - from)));
        for (const std::string& event : fed.events)
            outcome.events << QByteArray::fromStdString(event);
        outcome.sawLine |= fed.sawLine;
        // A refusal with a line break in it is recorded as an extra event, so that the comparison
        // of events fails and prints it.
        if (!fed.refusal.empty()) {
            outcome.refused = true;
            // One line fit for the log.
            if (fed.refusal.find_first_of("\r\n") != std::string::npos)
                outcome.events << "<refusal spans lines>";
        }
        from = to;
    }
    return outcome;
}

}  // namespace

class EventStreamTest : public QObject {
    Q_OBJECT

private slots:
    void events_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("maxEventBytes");
        QTest::addColumn<QByteArrayList>("events");
        QTest::addColumn<bool>("sawLine");
        QTest::addColumn<bool>("refused");

        const QByteArray doc = R"({"wait":[1],"done":[]})";
        QTest::newRow("one event") << "data: " + doc + "\n\n" << 100 << QByteArrayList{doc} << true << false;
        QTest::newRow("data lines joined with LF") << QByteArray("data: a\ndata: b\ndata:\n\n") << 100
                                                   << QByteArrayList{"a\nb\n"} << true << false;
        QTest::newRow("CRLF, CR and LF mixed") << QByteArray("data: a\r\n\r\ndata: b\r\rdata: c\r\n\n") << 100
                                               << QByteArrayList{"a", "b", "c"} << true << false;
        QTest::newRow("CR CR is two line ends") << QByteArray("data: a\r\r\n") << 100 << QByteArrayList{"a"} << true
                                                << false;
        QTest::newRow("no space after colon, only one space dropped")
            << QByteArray("data:x\ndata:  y\n\n") << 100 << QByteArrayList{"x\n y"} << true << false;
        QTest::newRow("field without colon is an empty value") << QByteArray("data\ndata\n\n") << 100
                                                               << QByteArrayList{"\n"} << true << false;
        QTest::newRow("comments, other fields and names ignored")
            << QByteArray(": keep-alive\nevent: queue\nid: 7\nretry: 10\nDATA: no\ndata : no\ndata: a\n\n") << 100
            << QByteArrayList{"a"} << true << false;
        QTest::newRow("a comment is a sign of life") << QByteArray(":\n") << 100 << QByteArrayList{} << true << false;
        QTest::newRow("an unended line is not") << QByteArray("data: a") << 100 << QByteArrayList{} << false << false;
        QTest::newRow("blank lines without data send nothing") << QByteArray("\n\nid: 1\n\n\r\n") << 100
                                                               << QByteArrayList{} << true << false;
        QTest::newRow("unfinished event at the end is not sent") << QByteArray("data: a\n\ndata: b\n") << 100
                                                                 << QByteArrayList{"a"} << true << false;
        // The literal is split after the BOM because the "d" and "a" of "data" are hex digits and
        // would be read as part of the last escape. The single cuts at 1 and 2 also split the BOM
        // itself.
        QTest::newRow("BOM at the start skipped") << QByteArray("\xEF\xBB\xBF" "data: a\n\n") << 100 << QByteArrayList{"a"}
                                                  << true << false;
        QTest::newRow("BOM later is part of the field name")
            << QByteArray("data: a\n\n\xEF\xBB\xBF" "data: b\n\n") << 100 << QByteArrayList{"a"} << true << false;
        // 4 + 1 + 1 = 6 bytes: the LF that joins the two lines counts towards the cap, the field
        // name does not. In the next row 1234 and 56 make 7 and are refused.
        QTest::newRow("data exactly at the cap") << QByteArray("data: 1234\ndata: 5\n\n") << 6
                                                 << QByteArrayList{"1234\n5"} << true << false;
        QTest::newRow("data past the cap over lines, earlier events kept")
            << QByteArray("data: ok\n\ndata: 1234\ndata: 56\n\ndata: late\n\n") << 6 << QByteArrayList{"ok"} << true
            << true;
        QTest::newRow("a line that never ends") << QByteArray(":") + QByteArray(40, 'x') << 10 << QByteArrayList{}
                                                << false << true;
        // The line is refused for its length before its end can count, so sawLine stays false
        // although the LF is there.
        QTest::newRow("a long comment line") << QByteArray(":") + QByteArray(40, 'x') + "\n" << 10
                                             << QByteArrayList{} << false << true;
    }

    // Split at every point, and byte by byte: where the network cuts changes nothing.
    void events()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, maxEventBytes);
        QFETCH(QByteArrayList, events);
        QFETCH(bool, sawLine);
        QFETCH(bool, refused);

        // The one empty list feeds the input whole. An input of 7 bytes then gets 6 single cuts
        // and one run with all 6 of them, 8 runs together.
        QList<QList<int>> cutsToTry{{}};
        QList<int> everyByte;
        for (int at = 1; at < input.size(); ++at) {
            cutsToTry << QList<int>{at};
            everyByte << at;
        }
        cutsToTry << everyByte;
        for (const QList<int>& cuts : std::as_const(cutsToTry)) {
            const Outcome outcome = feedInChunks(input, maxEventBytes, cuts);
            // Gives the first cut and the number of cuts: "cut at -1 of 0" is the whole input,
            // "cut at 1 of 29" the 30 bytes of the first row fed one by one.
            const QByteArray where = "cut at " + QByteArray::number(cuts.value(0, -1)) + " of "
                                   + QByteArray::number(cuts.size());
            QVERIFY2(outcome.events == events, where + ": " + outcome.events.join(" | "));
            QVERIFY2(outcome.sawLine == sawLine, where);
            QVERIFY2(outcome.refused == refused, where);
        }
    }

    void refusedStreamStaysRefused()
    {
        // 5 bytes of data are past the cap of 4. To a fresh parser the second chunk would be a
        // blank line and a good event "1"; here it must give no event and a refusal again.
        queue::EventStreamParser parser(4);
        QVERIFY(!parser.feed("data: 12345\n").refusal.empty());
        const auto fed = parser.feed("\ndata: 1\n\n");
        QVERIFY(fed.events.empty());
        QVERIFY(!fed.refusal.empty());
    }
};

QTEST_APPLESS_MAIN(EventStreamTest)
#include "event_stream_test.moc"
