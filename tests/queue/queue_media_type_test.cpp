/*
 * Checks two predicates on Content-Type values, one for JSON and one for event streams, against
 * tables of accepted and rejected strings. Each slot ending in _data fills a table, and Qt Test
 * then runs the slot of the same name without that ending once per row. The rows share no state,
 * so a new case needs only a new row.
 */
#include "queue/media_type.h"

#include <QTest>

class QueueMediaTypeTest : public QObject {
    Q_OBJECT

private slots:
    void classification_data()
    {
        // QFETCH finds columns by name at run time, so a name or type that differs there fails the
        // test, not the build.
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("isJson");

        QTest::newRow("application/json") << QByteArray("application/json") << true;
        QTest::newRow("text/json") << QByteArray("text/json") << true;
        QTest::newRow("any case") << QByteArray("Application/JSON") << true;
        // A subtype ending in +json is enough without being json itself, while a bare json subtype
        // is refused under image further down.
        QTest::newRow("+json suffix") << QByteArray("application/vnd.queue+json") << true;
        QTest::newRow("+json suffix, any case, other type") << QByteArray("text/x-board+JSON") << true;
        QTest::newRow("charset parameter") << QByteArray("application/json; charset=utf-8") << true;
        // Plain literals where quotes are involved: moc 6.4 misreads raw strings holding them.
        QTest::newRow("quoted parameter with ; and escape")
            << QByteArray("application/json;a=\"x;y\\\"z\" ; b=c") << true;
        QTest::newRow("spaces and tabs around") << QByteArray(" \tapplication/json \t") << true;
        // The charset has no say in the result: the value is still JSON by type, whatever encoding
        // it names.
        QTest::newRow("charset naming another encoding") << QByteArray("text/json; charset=iso-8859-1") << true;

        // A default QByteArray has size 0, so the predicate gets an empty view and must answer
        // false.
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("only spaces") << QByteArray("   ") << false;
        QTest::newRow("text/plain") << QByteArray("text/plain") << false;
        QTest::newRow("json type without subtype") << QByteArray("json") << false;
        QTest::newRow("other type with json subtype") << QByteArray("image/json") << false;
        QTest::newRow("json prefix of a longer subtype") << QByteArray("application/jsonx") << false;
        QTest::newRow("json ending without +") << QByteArray("application/xjson") << false;
        // The suffix counts only at the very end; here the subtype ends in +xml.
        QTest::newRow("+json not at the end") << QByteArray("application/vnd+json+xml") << false;
        QTest::newRow("empty type") << QByteArray("/json") << false;
        QTest::newRow("empty subtype") << QByteArray("application/") << false;
        // Blanks are accepted around the whole value, but not on either side of the slash.
        QTest::newRow("space before slash") << QByteArray("application /json") << false;
        QTest::newRow("space after slash") << QByteArray("application/ json") << false;
        QTest::newRow("non-token character") << QByteArray("appli(cation/json") << false;
        // The n ends the hex escape, as it is not a hex digit, so the bytes are C3, B6 and then n.
        QTest::newRow("non-ASCII in subtype") << QByteArray("application/js\xC3\xB6n") << false;
        QTest::newRow("parameter without semicolon") << QByteArray("application/json charset=utf-8") << false;
        // From here on the type itself is right, but a malformed remainder makes the whole value
        // count as not JSON.
        QTest::newRow("trailing semicolon") << QByteArray("application/json;") << false;
        QTest::newRow("parameter without value") << QByteArray("application/json; charset") << false;
        QTest::newRow("parameter with empty value") << QByteArray("application/json; charset=") << false;
        QTest::newRow("parameter without name") << QByteArray("application/json; =utf-8") << false;
        QTest::newRow("space around =") << QByteArray("application/json; charset = utf-8") << false;
        QTest::newRow("unterminated quote") << QByteArray("application/json; charset=\"utf-8") << false;
        QTest::newRow("list of types") << QByteArray("application/json, text/plain") << false;
        // CR and LF are not trimmed the way spaces and tabs are.
        QTest::newRow("line break after") << QByteArray("application/json\r\n") << false;
    }

    void classification()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, isJson);
        // Passing the size explicitly keeps the view from depending on a terminating zero.
        QCOMPARE(queue::isJsonMediaType(std::string_view(contentType.constData(), contentType.size())), isJson);
    }

    void eventStream_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("isEventStream");

        QTest::newRow("plain") << QByteArray("text/event-stream") << true;
        QTest::newRow("any case, charset") << QByteArray("Text/Event-Stream; charset=utf-8") << true;
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("the queue document's type") << QByteArray("application/json") << false;
        QTest::newRow("other type") << QByteArray("application/event-stream") << false;
        QTest::newRow("longer subtype") << QByteArray("text/event-streams") << false;
        // Same rule as for JSON: a trailing semicolon spoils an otherwise matching type.
        QTest::newRow("does not parse") << QByteArray("text/event-stream;") << false;
    }

    void eventStream()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, isEventStream);
        QCOMPARE(queue::isEventStreamMediaType(std::string_view(contentType.constData(), contentType.size())),
                 isEventStream);
    }
};

// The predicates are plain calls on bytes, so no application object is needed.
QTEST_APPLESS_MAIN(QueueMediaTypeTest)
#include "queue_media_type_test.moc"
