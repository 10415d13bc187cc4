/*
 * Feeds whole queue documents to queue::decodeQueueAnswer() and checks what comes out: the lists
 * with their optional extras, or one error message. Most tests come as pairs, a _data() method
 * that fills a table and a method that QtTest runs once for each of its rows. They share the
 * helpers at the top, which build JSON text, make the call and turn results into Qt types. A
 * result is a variant, so a test first asks for the alternative it expects and stops with
 * describe() if it got the other. shownEntries() goes one step on and passes the decoded lists to
 * queue::shownLists().
 */
#include "queue_document_test.h"

#include "queue/queue_document.h"
#include "queue/shown_entries.h"
#include "queue/utf8_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using queue::DecodeError;
using queue::DecodeResult;
using queue::QueueLists;

namespace {

// The label decode() uses unless a row gives another. It matters for malformed UTF-8 only: under a
// JSON label such a body is refused, otherwise the bad bytes are replaced.
constexpr char json[] = "application/json";

// The decoder gets views into the two arrays, which live until the call returns; the lists and
// messages in the result are strings of their own. An empty contentType stands for an answer
// without a label.
DecodeResult decode(const QByteArray& body, const QByteArray& contentType = json)
{
    return queue::decodeQueueAnswer(std::string_view(body.constData(), body.size()),
                                    std::string_view(contentType.constData(), contentType.size()));
}

// Reads the entries as UTF-8. Malformed bytes would turn into U+FFFD here, so a test that is about
// the bytes themselves has to look at the std::string.
QStringList toQt(const std::vector<std::string>& entries)
{
    QStringList list;
    for (const std::string& entry : entries)
        list << QString::fromStdString(entry);
    return list;
}

// What an unexpected result was, for the failure report; QVERIFY2 builds it even when
// all is well, so it looks at a few entries only.
QByteArray describe(const DecodeResult& result)
{
    if (const auto* error = std::get_if<DecodeError>(&result))
        return QByteArray::fromStdString(error->message);
    const auto& lists = std::get<QueueLists>(result);
    // The smaller of size and 5 keeps the end iterator inside the list: with 2 entries it stops at
    // begin + 2, where begin + 5 would run past the end.
    const auto firstFew = [](const std::vector<std::string>& list) {
        return toQt({list.begin(), list.begin() + std::min<std::ptrdiff_t>(list.size(), 5)}).join('|').toUtf8();
    };
    return "lists: wait " + firstFew(lists.wait) + ", done " + firstFew(lists.done);
}

QString setupText(const queue::SetupCard& card)
{
    using Network = queue::SetupCard::Network;
    const QString network = card.network == Network::ready       ? "ready"
                            : card.network == Network::noAddress ? "no-address"
                                                                 : "no-cable";
    return card.url.empty() ? network : network + ' ' + QString::fromStdString(card.url);
}

// The entries are pasted in as raw JSON text, not quoted or checked, so a row can hand in several
// entries or broken ones: "1," gives {"wait":[1,],"done":[]}.
QByteArray waitOnly(const QByteArray& entries)
{
    return R"({"wait":[)" + entries + R"(],"done":[]})";
}

// Three levels of '[' and ']' give [[[]]]: the innermost pair is empty and counts as a level too.
QByteArray nested(char open, char close, int levels)
{
    return QByteArray(levels, open) + QByteArray(levels, close);
}

// Deep enough that a parser calling itself once per level could run out of stack before it
// reported anything.
constexpr int hugeDepth = 100'000;

}  // namespace

// Each row is one element as it stands in the JSON and the text the board gets for it. Strings
// give their content, numbers follow rules of their own, and nested values turn back into compact
// JSON. textForm() sends each element as the only entry of "wait".
void QueueDocumentTest::textForm_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("text");

    QTest::newRow("digit string") << QByteArray(R"("7")") << "7";
    QTest::newRow("string") << QByteArray(R"("A-12")") << "A-12";
    QTest::newRow("empty string") << QByteArray(R"("")") << "";
    // The raw literal holds JSON escapes for the decoder to undo, the expected one C++ escapes
    // that the compiler undoes. Both end up as a quote, an é and a real line break.
    QTest::newRow("string escapes undone") << QByteArray(R"("A\"1\u00e9\n")") << "A\"1\u00e9\n";
    QTest::newRow("integer") << QByteArray("17") << "17";
    QTest::newRow("negative integer") << QByteArray("-3") << "-3";
    // An integer zero loses its sign, while the real -0.0 further down keeps it.
    QTest::newRow("negative zero integer") << QByteArray("-0") << "0";
    // These two are the ends of the 64-bit types. The integers that follow go past them and must
    // still come out digit for digit, which a detour through a double, good for about 17 digits,
    // would spoil.
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << "-9223372036854775808";
    QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << "18446744073709551615";
    QTest::newRow("one past uint64") << QByteArray("18446744073709551616") << "18446744073709551616";
    QTest::newRow("one below int64") << QByteArray("-9223372036854775809") << "-9223372036854775809";
    QTest::newRow("30 digits") << QByteArray("123456789012345678901234567890") << "123456789012345678901234567890";
    QTest::newRow("negative 30 digits") << QByteArray("-123456789012345678901234567890")
                                        << "-123456789012345678901234567890";
    // 300 digits are still inside the range of a double, which ends near 1.8e308.
    // badDocuments_data() has an integer of 400 digits, which is refused.
    QTest::newRow("300 digits") << QByteArray(300, '9') << QString(300, '9');
    // A number written with a point or an exponent stays recognisable as a real: a whole value
    // gets ".0", so 17.0 and 17 show differently, and 1e2 becomes "100.0".
    QTest::newRow("whole real") << QByteArray("17.0") << "17.0";
    QTest::newRow("exponent") << QByteArray("1e2") << "100.0";
    QTest::newRow("upper-case signed exponent") << QByteArray("1E+2") << "100.0";
    QTest::newRow("fraction") << QByteArray("1.5") << "1.5";
    QTest::newRow("tenth") << QByteArray("0.1") << "0.1";
    // Reals are printed from their value and not from the text sent, so spelling is lost: 2.50 and
    // 2.5 show alike.
    QTest::newRow("trailing zero dropped") << QByteArray("2.50") << "2.5";
    QTest::newRow("negative zero real") << QByteArray("-0.0") << "-0.0";
    QTest::newRow("negative fraction") << QByteArray("-12.25") << "-12.25";
    // This row and the next three pin both edges of plain notation: 1e20 is written out in full
    // and 1e21 is not, 0.000001 is written out and 1e-7 is not.
    QTest::newRow("1e21 takes an exponent") << QByteArray("1e21") << "1e+21";
    QTest::newRow("1e20 does not") << QByteArray("1e20") << "100000000000000000000.0";
    QTest::newRow("1e-7 takes an exponent") << QByteArray("1e-7") << "1e-7";
    QTest::newRow("1e-6 does not") << QByteArray("1e-6") << "0.000001";
    QTest::newRow("fraction with exponent") << QByteArray("1.5e-7") << "1.5e-7";
    // The exponent is worked into the digits: 123456.789 times 1000 is 123456789, which is whole
    // and so gets ".0".
    QTest::newRow("exponent moves the point") << QByteArray("123456.789e3") << "123456789.0";
    QTest::newRow("negative exponent moves the point") << QByteArray("123e-2") << "1.23";
    QTest::newRow("smallest subnormal") << QByteArray("5e-324") << "5e-324";
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << "1.7976931348623157e+308";
    QTest::newRow("shortest round trip") << QByteArray("0.30000000000000004") << "0.30000000000000004";
    // The nearest double is the same as for 0.1, and the shortest text that reads back as that
    // double is "0.1".
    QTest::newRow("more digits than a double holds") << QByteArray("0.1000000000000000000001") << "0.1";
    // Too small a number becomes zero, but too large a one, such as 1e400 in badDocuments_data(),
    // refuses the whole document.
    QTest::newRow("underflow to zero") << QByteArray("1e-400") << "0.0";
    QTest::newRow("true") << QByteArray("true") << "true";
    QTest::newRow("false") << QByteArray("false") << "false";
    QTest::newRow("null") << QByteArray("null") << "null";

    // Nested elements show as compact JSON: keys in the order sent, numbers in the text
    // form above, strings escaped as nlohmann's dump() escapes them.
    QTest::newRow("nested array") << QByteArray(R"([1, "2"])") << R"([1,"2"])";
    QTest::newRow("nested object") << QByteArray(R"({"a" : 1})") << R"({"a":1})";
    QTest::newRow("empty array") << QByteArray("[ ]") << "[]";
    QTest::newRow("empty object") << QByteArray("{ }") << "{}";
    QTest::newRow("spaces dropped") << QByteArray("[ 1 ,\n[ ] , { } , \"a b\" ]") << R"([1,[],{},"a b"])";
    QTest::newRow("key order as sent") << QByteArray(R"({"b":1,"a":2})") << R"({"b":1,"a":2})";
    QTest::newRow("repeated keys kept") << QByteArray(R"({"a":1,"a":2})") << R"({"a":1,"a":2})";
    QTest::newRow("containers in containers")
        << QByteArray(R"({"x":[{"y":[true,null]},"z"],"w":{"v":false}})")
        << R"({"x":[{"y":[true,null]},"z"],"w":{"v":false}})";
    // The same numbers as above, now inside an array, so that the nested form cannot drift from
    // the plain one: -0 loses its sign here as well, and the 30 digits stay whole.
    QTest::newRow("numbers in their text form")
        << QByteArray("[-0,-0.0,1e2,1e21,1.5e-7,123456789012345678901234567890]")
        << "[0,-0.0,100.0,1e+21,1.5e-7,123456789012345678901234567890]";
    // \x7F stands in an ordinary literal because a raw one would not undo the escape. It passes
    // through unescaped, as does é; "\/" comes back as a bare slash, and the control characters
    // stay escaped.
    QTest::newRow("escapes as dump() writes")
        << QByteArray(R"(["q\"b\\s\/\b\f\n\r\t\u0001\u001f)" "\x7F" R"( \u00e9"])")
        << QString(R"(["q\"b\\s/\b\f\n\r\t\u0001\u001f)" "\x7F" " \u00e9\"]");
    QTest::newRow("escaped key") << QByteArray(R"({"a\"\n":1})") << R"({"a\"\n":1})";
}

void QueueDocumentTest::textForm()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, text);
    const DecodeResult result = decode(waitOnly(element));
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    QCOMPARE(toQt(lists->wait), QStringList{text});
}

// Documents that must be accepted, each with both lists as expected. They cover what surrounds the
// entries: order, other members, white space, a BOM, repeated members and the label.
void QueueDocumentTest::documents_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QStringList>("wait");
    QTest::addColumn<QStringList>("done");

    QTest::newRow("two empty arrays") << QByteArray(R"({"wait":[],"done":[]})") << QByteArray(json)
                                      << QStringList() << QStringList();
    // A number and a string with the same text give the same entry, and both are kept: 7 and "7"
    // are two entries "7".
    QTest::newRow("numbers and strings mixed, 7 and \"7\" alike")
        << QByteArray(R"({"wait":[7,"7","A-12",12.5],"done":["8",8,-0]})") << QByteArray(json)
        << QStringList{"7", "7", "A-12", "12.5"} << QStringList{"8", "8", "0"};
    QTest::newRow("order of entries kept") << QByteArray(R"({"wait":["3","1","2"],"done":[9,7]})")
                                           << QByteArray(json) << QStringList{"3", "1", "2"}
                                           << QStringList{"9", "7"};
    // Only members of the outermost object count. The "wait" inside "meta" must not replace or
    // extend the real one, which comes after it, and "done" may come first.
    QTest::newRow("other members ignored, lists inside them too")
        << QByteArray(R"({"version":2,"done":["3"],"meta":{"wait":[9],"x":[[1]]},"wait":["1",2],"z":null})")
        << QByteArray(json) << QStringList{"1", "2"} << QStringList{"3"};
    QTest::newRow("whitespace around everything")
        << QByteArray(" \r\n\t{ \"wait\" : [ 1 , \"2\" ] ,\n \"done\" : [ ] } \n") << QByteArray(json)
        << QStringList{"1", "2"} << QStringList();
    // Each nested entry has to end where its own bracket closes: [1], {"a":2} and [] stay three
    // entries with the 3 between them.
    QTest::newRow("each nested entry on its own")
        << QByteArray(R"({"wait":[[1],{"a":2},3,[]],"done":[{}]})") << QByteArray(json)
        << QStringList{"[1]", R"({"a":2})", "3", "[]"} << QStringList{"{}"};
    QTest::newRow("non-ASCII kept") << QByteArray(R"({"wait":["Café ☕ 🍩"],"done":[]})") << QByteArray(json)
                                    << QStringList{"Café ☕ 🍩"} << QStringList();
    QTest::newRow("leading BOM skipped") << QByteArray("\xEF\xBB\xBF" R"({"wait":[1],"done":[2]})")
                                         << QByteArray(json) << QStringList{"1"} << QStringList{"2"};
    QTest::newRow("leading BOM skipped, unlabelled")
        << QByteArray("\xEF\xBB\xBF" R"({"wait":[1],"done":[2]})") << QByteArray() << QStringList{"1"}
        << QStringList{"2"};
    // The later list replaces the earlier one and is not added to it: "1" is gone, not in front of
    // "2" and "3".
    QTest::newRow("repeated member: the last wins")
        << QByteArray(R"({"wait":["1"],"done":[],"wait":["2","3"]})") << QByteArray(json)
        << QStringList{"2", "3"} << QStringList();
    // A wrong type is judged only once the whole document is read, since a later member may put it
    // right. badDocuments_data() has the other order, a good array followed by 7, which is
    // refused.
    QTest::newRow("repeated member: a last array wins over a non-array")
        << QByteArray(R"({"wait":null,"done":{},"wait":["2"],"done":[]})") << QByteArray(json)
        << QStringList{"2"} << QStringList();
    QTest::newRow("unlabelled") << QByteArray(R"({"wait":[1],"done":[2]})") << QByteArray() << QStringList{"1"}
                                << QStringList{"2"};
    // Another label does not get an answer refused; the body alone decides whether it is a queue
    // document.
    QTest::newRow("labelled text/plain") << QByteArray(R"({"wait":[1],"done":[2]})") << QByteArray("text/plain")
                                         << QStringList{"1"} << QStringList{"2"};
}

void QueueDocumentTest::documents()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QStringList, wait);
    QFETCH(QStringList, done);
    const DecodeResult result = decode(body, contentType);
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    QCOMPARE(toQt(lists->wait), wait);
    QCOMPARE(toQt(lists->done), done);
}

// A version is optional, but it has to be good if it is there; the bad ones are in
// badDocuments_data(). The column can use -1 for "none" because a negative version is refused and
// never reaches the lists.
void QueueDocumentTest::version_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("version");  // -1: none
    QTest::addColumn<QStringList>("wait");

    // The value is pasted in as JSON text, so badly typed or oversized numbers could be written
    // the same way as good ones.
    const auto withVersion = [](const QByteArray& value) {
        return R"({"wait":[1],"done":[],"version":)" + value + "}";
    };
    const QStringList one{"1"};
    QTest::newRow("none") << QByteArray(R"({"wait":[1],"done":[]})") << qint64(-1) << one;
    QTest::newRow("zero") << withVersion("0") << qint64(0) << one;
    QTest::newRow("microseconds since 1970") << withVersion("1797414775676450") << qint64(1797414775676450) << one;
    QTest::newRow("first, before the lists")
        << QByteArray(R"({"version":42,"wait":[1],"done":[]})") << qint64(42) << one;
    QTest::newRow("repeated: the last counts") << QByteArray(R"({"version":3,"wait":[1],"done":[],"version":5})")
                                               << qint64(5) << one;
    // The string "3" alone would refuse the document, but only the last "version" is judged.
    QTest::newRow("repeated: a good one after a bad one counts")
        << QByteArray(R"({"version":"3","wait":[1],"done":[],"version":5})") << qint64(5) << one;
    // 2^63-1, the top of the range. One more, 9223372036854775808, is refused in
    // badDocuments_data().
    QTest::newRow("the largest") << withVersion("9223372036854775807") << qint64(9223372036854775807) << one;
    // A member of an entry is part of that entry's text and must not become the version of the
    // document.
    QTest::newRow("inside an entry it is the entry's")
        << QByteArray(R"({"wait":[{"version":7}],"done":[]})") << qint64(-1) << QStringList{R"({"version":7})"};
    QTest::newRow("inside another member")
        << QByteArray(R"({"meta":{"version":7},"wait":[1],"done":[]})") << qint64(-1) << one;
}

void QueueDocumentTest::version()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, version);
    QFETCH(QStringList, wait);
    const DecodeResult result = decode(body);
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    // Maps an absent version to the -1 of the table, so that one comparison covers both cases.
    QCOMPARE(lists->version ? qint64(*lists->version) : qint64(-1), version);
    QCOMPARE(toQt(lists->wait), wait);
    QVERIFY(lists->done.empty());
}

// "estimate", "settings" and "setup" are extras: a bad one costs itself and one note, never the lists.
void QueueDocumentTest::optionalMembers_data()
{
    // The members go in front of the lists as raw JSON, without a comma at the end;
    // optionalMembers() adds it. In the expected columns "-" means absent, so that settings sent
    // as an empty object can be told from none at all.
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("estimate");  // low-high, or empty for none
    QTest::addColumn<QString>("settings");  // name=value|..., "-" for none
    QTest::addColumn<QString>("setup");     // network and url, "-" for none
    QTest::addColumn<QString>("note");      // how the note starts, or empty for none

    QTest::newRow("neither") << QByteArray() << "" << "-" << "-" << "";
    QTest::newRow("estimate") << QByteArray(R"("estimate":{"low":300,"high":480})") << "300-480" << "-" << "-" << "";
    // 479.6 is rounded to 480, not cut to 479. The order of low and high does not matter, and the
    // unknown "n" is passed over without a note.
    QTest::newRow("estimate in fractions, with more") << QByteArray(R"("estimate":{"high":479.6,"low":0,"n":12})")
                                                      << "0-480" << "-" << "-" << "";
    // Equal ends are a valid range: low must not be above high, but need not be below it.
    QTest::newRow("estimate repeated: the last counts")
        << QByteArray(R"("estimate":{"low":1,"high":2},"estimate":{"low":60,"high":60})") << "60-60" << "-" << "-"
        << "";
    // null counts as "not sent": no estimate, and no note either, unlike the wrong types below.
    QTest::newRow("null estimate") << QByteArray(R"("estimate":null)") << "" << "-" << "-" << "";
    // The notes are compared by how they start, so the wording after that may change without
    // touching these rows.
    QTest::newRow("estimate upside down") << QByteArray(R"("estimate":{"low":480,"high":300})") << "" << "-" << "-"
                                          << "wait estimate ignored: it needs";
    QTest::newRow("estimate in text") << QByteArray(R"("estimate":{"low":"300","high":480})") << "" << "-" << "-"
                                      << "wait estimate ignored: it needs";
    QTest::newRow("negative estimate") << QByteArray(R"("estimate":{"low":-60,"high":480})") << "" << "-" << "-"
                                       << "wait estimate ignored: it needs";
    QTest::newRow("estimate half there") << QByteArray(R"("estimate":{"low":300})") << "" << "-" << "-"
                                         << "wait estimate ignored: it needs";
    QTest::newRow("estimate as a number") << QByteArray(R"("estimate":300)") << "" << "-" << "-"
                                          << "wait estimate ignored: it is not an object";
    QTest::newRow("estimate as a list") << QByteArray(R"("estimate":[300,480])") << "" << "-" << "-"
                                        << "wait estimate ignored: it is not an object";
    QTest::newRow("settings") << QByteArray(R"("settings":{"ready-label":"Olib keting","scale":1.5,"chime":true})")
                              << "" << "ready-label=Olib keting|scale=1.5|chime=true" << "-" << "";
    // An empty object is a statement of its own, "nothing is set", and gives an empty list of
    // settings. No member at all gives no list.
    QTest::newRow("no settings set") << QByteArray(R"("settings":{})") << "" << "" << "-" << "";
    // A null drops only its own setting and leaves no note; "voice" next to it is kept.
    QTest::newRow("a null setting is none") << QByteArray(R"("settings":{"scale":null,"voice":"ru"})") << ""
                                            << "voice=ru" << "-" << "";
    // One nested value costs all the settings, the good "voice" too, so a half-applied set cannot
    // come out.
    QTest::newRow("nested setting") << QByteArray(R"("settings":{"voice":"ru","scale":{"x":[1]}})") << "" << "-"
                                    << "-" << "settings ignored: it holds a nested value";
    QTest::newRow("settings as a text") << QByteArray(R"("settings":"scale=2")") << "" << "-" << "-"
                                        << "settings ignored: it is not an object";
    QTest::newRow("both, before the lists")
        << QByteArray(R"("settings":{"scale":2},"estimate":{"low":60,"high":120})") << "60-120" << "scale=2" << "-"
        << "";
    QTest::newRow("setup")
        << QByteArray(R"("setup":{"network":"ready","url":"http://192.168.1.20:8080/#code=Ab-_9","qr":1})") << ""
        << "-" << "ready http://192.168.1.20:8080/#code=Ab-_9" << "";
    QTest::newRow("setup, no cable") << QByteArray(R"("setup":{"network":"no-cable"})") << "" << "-" << "no-cable"
                                     << "";
    // A url belongs to a ready network only. Here it is dropped without a note and the card itself
    // is kept.
    QTest::newRow("setup, no address: a url is not for it")
        << QByteArray(R"("setup":{"url":"http://10.0.0.9:8080/","network":"no-address"})") << "" << "-"
        << "no-address" << "";
    QTest::newRow("null setup") << QByteArray(R"("setup":null)") << "" << "-" << "-" << "";
    QTest::newRow("setup, ready without a url") << QByteArray(R"("setup":{"network":"ready"})") << "" << "-" << "-"
                                                << "setup card ignored: a ready network needs";
    QTest::newRow("setup, unknown network") << QByteArray(R"("setup":{"network":"wifi","url":"http://a/"})") << ""
                                            << "-" << "-" << R"(setup card ignored: "network" is not)";
    QTest::newRow("setup not an object") << QByteArray(R"("setup":"ready")") << "" << "-" << "-"
                                         << "setup card ignored: it is not an object";
    QTest::newRow("setup, a javascript: url")
        << QByteArray(R"("setup":{"network":"ready","url":"javascript:alert(1)//http://a/"})") << "" << "-" << "-"
        << "setup card ignored: a ready network needs";
    QTest::newRow("setup, a url past 512 bytes")
        << QByteArray(R"("setup":{"network":"ready","url":"http://a/)" + QByteArray(504, 'x') + R"("})") << ""
        << "-" << "-" << "setup card ignored: a ready network needs";
}

void QueueDocumentTest::optionalMembers()
{
    QFETCH(QByteArray, members);
    QFETCH(QString, estimate);
    QFETCH(QString, settings);
    QFETCH(QString, setup);
    QFETCH(QString, note);
    // The comma goes in only when there are members: {,"wait":... would not be JSON, and the row
    // without extras would fail for the wrong reason.
    const QByteArray body = "{" + members + (members.isEmpty() ? "" : ",") + R"("wait":[1],"done":[2]})";
    const DecodeResult result = decode(body);
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    QCOMPARE(toQt(lists->wait), QStringList{"1"});
    QCOMPARE(toQt(lists->done), QStringList{"2"});
    QCOMPARE(lists->estimate ? QString("%1-%2").arg(lists->estimate->low).arg(lists->estimate->high) : QString(),
             estimate);
    // Joins the settings in the order they have in the list, as name=value with "|" between, such
    // as "scale=1.5|chime=true". Absent settings give no pairs here and become "-" in the
    // comparison.
    QStringList pairs;
    for (const auto& [name, value] : lists->settings.value_or(std::vector<queue::SettingValue>{}))
        pairs << QString::fromStdString(name) + u'=' + QString::fromStdString(value);
    QCOMPARE(lists->settings ? pairs.join('|') : QString("-"), settings);
    QCOMPARE(lists->setup ? setupText(*lists->setup) : QString("-"), setup);
    // No row expects more than one note. A mismatch ends the test here, so front() below is called
    // only on a list that has one.
    QCOMPARE(lists->notes.size(), note.isEmpty() ? 0u : 1u);
    if (!note.isEmpty())
        QVERIFY2(QString::fromStdString(lists->notes.front()).startsWith(note), lists->notes.front().c_str());
}

// Documents that must be refused as a whole. The complaint is a part of the message, enough to
// show that the document failed for the reason the row is about.
void QueueDocumentTest::badDocuments_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("complaint");

    const QByteArray ok = R"({"wait":[],"done":[]})";
    QTest::newRow("empty body") << QByteArray() << QByteArray(json) << "body is empty";
    // The BOM is skipped before the body is looked at, so nothing is left. Spaces, in the next
    // row, do count as a body and fail as JSON instead.
    QTest::newRow("only a BOM") << QByteArray("\xEF\xBB\xBF") << QByteArray() << "body is empty";
    QTest::newRow("only spaces") << QByteArray(" \n ") << QByteArray(json) << "not valid JSON";
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QByteArray("text/html") << "not valid JSON";
    QTest::newRow("truncated") << QByteArray(R"({"wait":[1,2)") << QByteArray(json) << "not valid JSON";
    QTest::newRow("trailing comma") << waitOnly("1,") << QByteArray(json) << "not valid JSON";
    // The document is complete before the "x", so this tells whether the decoder also looks at
    // what follows it.
    QTest::newRow("trailing garbage") << ok + " x" << QByteArray(json) << "expected end of input";
    QTest::newRow("two documents") << ok + ok << QByteArray(json) << "expected end of input";
    // Only one BOM is skipped; the second is a stray character in front of the document.
    QTest::newRow("two BOMs") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + ok << QByteArray(json)
                              << "not valid JSON";
    QTest::newRow("comment") << QByteArray(R"({"wait":[] /* x */,"done":[]})") << QByteArray(json)
                             << "not valid JSON";
    QTest::newRow("single quotes") << waitOnly("'7'") << QByteArray(json) << "not valid JSON";
    QTest::newRow("leading zero") << waitOnly("07") << QByteArray(json) << "not valid JSON";
    QTest::newRow("NaN") << waitOnly("NaN") << QByteArray(json) << "not valid JSON";
    QTest::newRow("real past the double range") << waitOnly("1e400") << QByteArray(json) << "number overflow";
    // Integers keep their digits whatever their length, but only as far as a double could hold the
    // size: 400 digits are past it, the 300 of textForm_data() are not.
    QTest::newRow("integer past the double range")
        << waitOnly(QByteArray(400, '9')) << QByteArray(json) << "number overflow";
    QTest::newRow("lone surrogate escape") << waitOnly(R"("\ud800")") << QByteArray(json) << "surrogate";
    QTest::newRow("raw line break in a string") << waitOnly("\"A\n1\"") << QByteArray(json) << "not valid JSON";
    // Without a JSON label the bad byte is replaced by U+FFFD first, and that character is no
    // valid JSON outside a string. Under the JSON label the complaint would be about UTF-8.
    QTest::newRow("malformed bytes outside strings, unlabelled")
        << ok + "\xFF" << QByteArray() << "not valid JSON";
    QTest::newRow("array document") << QByteArray("[]") << QByteArray(json) << "not a JSON object";
    QTest::newRow("string document") << QByteArray(R"("wait")") << QByteArray(json) << "not a JSON object";
    QTest::newRow("number document") << QByteArray("42") << QByteArray(json) << "not a JSON object";
    QTest::newRow("null document") << QByteArray("null") << QByteArray(json) << "not a JSON object";
    QTest::newRow("wait missing") << QByteArray(R"({"done":[]})") << QByteArray(json)
                                  << R"("wait" is missing or not an array)";
    QTest::newRow("done missing") << QByteArray(R"({"wait":[]})") << QByteArray(json)
                                  << R"("done" is missing or not an array)";
    // With both lists gone the message names "wait", the first one.
    QTest::newRow("both missing") << QByteArray("{}") << QByteArray(json) << R"("wait" is missing)";
    QTest::newRow("wait an object") << QByteArray(R"({"wait":{},"done":[]})") << QByteArray(json)
                                    << R"("wait" is missing or not an array)";
    QTest::newRow("wait a string") << QByteArray(R"({"wait":"1,2","done":[]})") << QByteArray(json)
                                   << R"("wait" is missing or not an array)";
    QTest::newRow("done null") << QByteArray(R"({"wait":[],"done":null})") << QByteArray(json)
                               << R"("done" is missing or not an array)";
    QTest::newRow("member names are case-sensitive") << QByteArray(R"({"Wait":[],"done":[]})")
                                                     << QByteArray(json) << R"("wait" is missing)";
    QTest::newRow("repeated member: the last is not an array")
        << QByteArray(R"({"wait":[],"done":[],"wait":7})") << QByteArray(json)
        << R"("wait" is missing or not an array)";
    // An error message that quoted the whole token would run to 100,000 characters; badDocuments()
    // allows 300 bytes.
    QTest::newRow("huge unterminated string quoted in the message")
        << QByteArray(R"({"wait":[")") + QByteArray(100'000, 'a') << QByteArray(json) << "not valid JSON";
    // Taken as no version, such an answer would make the board forget the version it shows,
    // and the next older answer would be painted.
    for (const char* version : {"18446744073709551617", "9223372036854775808", "1e300", "-1", R"("12")", "1.5",
                                "null", "12.0", "1e3", "true", "[12]", R"({"n":12})"})
        QTest::addRow("version %s", version)
            << QByteArray(R"({"wait":[1],"done":[],"version":)") + version + "}" << QByteArray(json)
            << R"("version" is not a whole number from 0 to 2^63-1)";
    // The good 3 does not stand in for the bad value after it: the last "version" is judged, as it
    // is when a good one follows a bad one.
    QTest::newRow("repeated version, the last not a number")
        << QByteArray(R"({"version":3,"wait":[1],"done":[],"version":"5"})") << QByteArray(json)
        << R"("version" is not a whole number)";
    // A long entry is cut before parsing; what JSON forbids past the cut is still refused.
    QTest::newRow("raw control character far into a string")
        << waitOnly("\"" + QByteArray(10'000, '7') + "\t\"") << QByteArray(json) << "not valid JSON";
    // \q is no JSON escape. A cut that skipped the rest of the string without reading its escapes
    // would let it pass.
    QTest::newRow("unknown escape far into a string")
        << waitOnly("\"" + QByteArray(10'000, '7') + "\\q\"") << QByteArray(json) << "not valid JSON";
    // Each é is two bytes, so a message cut at a fixed number of bytes could end in half a
    // character. badDocuments() checks the message for that.
    QTest::newRow("long non-ASCII token cut on a character boundary")
        << QByteArray(R"({"wait":[")") + QByteArray("\xC3\xA9").repeated(500) << QByteArray(json)
        << "not valid JSON";
}

// Every refusal is one short line of valid UTF-8 that names what was wrong.
void QueueDocumentTest::badDocuments()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, complaint);
    const DecodeResult result = decode(body, contentType);
    const auto* error = std::get_if<DecodeError>(&result);
    QVERIFY2(error, describe(result).constData());
    const QString message = QString::fromStdString(error->message);
    QVERIFY2(message.startsWith("queue answer ignored: "), qPrintable(message));
    QVERIFY2(message.contains(complaint), qPrintable(message));
    QVERIFY2(!message.contains('\n') && !message.contains('\r'), qPrintable(message));
    // Counted in bytes on the std::string, prefix included, so a quoted piece of the body has to
    // fit in what remains.
    QVERIFY2(error->message.size() <= 300, qPrintable(message));
    // Checks the message as the decoder made it. The QString above would not do: its conversion
    // has already replaced any malformed bytes.
    QVERIFY(!queue::firstInvalidUtf8(error->message));
}

// Each body is malformed as UTF-8 in a different way, and a JSON label makes that a reason to
// refuse it. The same kinds of bytes come back in invalidUtf8Otherwise_data(), where they are
// replaced instead.
void QueueDocumentTest::invalidUtf8LabelledJson_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("lone continuation byte") << waitOnly("\"A\x80\"") << QByteArray(json);
    QTest::newRow("byte never in UTF-8") << waitOnly("\"A\xFF\"") << QByteArray(json);
    QTest::newRow("truncated sequence") << waitOnly("\"A\xE2\x82\"") << QByteArray(json);
    // These two bytes would spell "/" in a longer form than needed, which UTF-8 forbids; the byte
    // 2F alone is the one valid form.
    QTest::newRow("overlong form") << waitOnly("\"\xC0\xAF\"") << QByteArray(json);
    QTest::newRow("encoded surrogate") << waitOnly("\"\xED\xA0\x80\"") << QByteArray(json);
    QTest::newRow("past U+10FFFF") << waitOnly("\"\xF4\x90\x80\x80\"") << QByteArray(json);
    // The stray byte comes after a complete document. The complaint must still be about UTF-8, not
    // about what follows the end of the input.
    QTest::newRow("at the very end") << QByteArray(R"({"wait":[],"done":[]})") + "\xC3" << QByteArray(json);
    // An ignored member is not an unchecked one: bad bytes in it refuse the document as they would
    // in a list.
    QTest::newRow("in a member that is ignored")
        << QByteArray(R"({"note":")" "\xFF" R"(","wait":[],"done":[]})") << QByteArray(json);
    // A media type ending in +json counts as a JSON label too, and a parameter after it does not
    // change that.
    QTest::newRow("+json label with charset")
        << waitOnly("\"A\xFF\"") << QByteArray("application/vnd.queue+json; charset=utf-8");
}

void QueueDocumentTest::invalidUtf8LabelledJson()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    const DecodeResult result = decode(body, contentType);
    const auto* error = std::get_if<DecodeError>(&result);
    QVERIFY2(error, describe(result).constData());
    QVERIFY2(QByteArray::fromStdString(error->message).contains("not valid UTF-8"), error->message.c_str());
}

// Without a JSON label each maximal malformed part becomes one U+FFFD, whatever
// charset the label names.
void QueueDocumentTest::invalidUtf8Otherwise_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("entry");

    const QString fffd(QChar(0xFFFD));
    QTest::newRow("unlabelled") << waitOnly("\"A\xFF\"") << QByteArray() << "A" + fffd;
    // The byte E9 is é in Latin-1, but the charset in the label is not followed: the body is read
    // as UTF-8, where E9 starts a sequence that never comes.
    QTest::newRow("text/plain naming Latin-1") << waitOnly("\"Caf\xE9\"")
                                               << QByteArray("text/plain; charset=iso-8859-1") << "Caf" + fffd;
    // The semicolon with nothing after it keeps the label from being read as JSON, so the bad byte
    // is replaced rather than refused.
    QTest::newRow("JSON label that does not parse") << waitOnly("\"A\xFF\"") << QByteArray("application/json;")
                                                    << "A" + fffd;
    // E2 82 is the good start of a three-byte sequence, so the two bytes together give one U+FFFD
    // and the A survives. The literal is split because "A" would be read as a hex digit of the
    // escape.
    QTest::newRow("truncated sequence before ASCII") << waitOnly("\"\xE2\x82" "A\"") << QByteArray()
                                                     << fffd + "A";
    QTest::newRow("truncated sequence at the end of a string")
        << waitOnly("\"\xF0\x9F\x8D\"") << QByteArray() << fffd;
    // C0 can start no valid sequence, so it is replaced alone and AF after it is a stray byte of
    // its own: two bytes, two U+FFFD.
    QTest::newRow("overlong form, byte by byte") << waitOnly("\"\xC0\xAF\"") << QByteArray() << fffd + fffd;
    // After ED a byte of A0 or above is not allowed, so no two of these bytes form a good start
    // and each one is replaced by itself.
    QTest::newRow("encoded surrogate, byte by byte") << waitOnly("\"\xED\xA0\x80\"") << QByteArray()
                                                     << fffd + fffd + fffd;
    QTest::newRow("past U+10FFFF, byte by byte") << waitOnly("\"\xF4\x90\x80\x80\"") << QByteArray()
                                                 << fffd + fffd + fffd + fffd;
    // Only the stray 80 in the middle is replaced. The four bytes before it and the two after it
    // are whole characters and must not be drawn in.
    QTest::newRow("well-formed neighbours kept") << waitOnly("\"\xF0\x9F\x8D\xA9\x80\xC3\xA9\"") << QByteArray()
                                                 << QString("\U0001F369") + fffd + "\u00e9";
}

void QueueDocumentTest::invalidUtf8Otherwise()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, entry);
    const DecodeResult result = decode(body, contentType);
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    QCOMPARE(toQt(lists->wait), QStringList{entry});
}

// The deepest document that is still accepted; nestingPastTheLimit_data() starts one level further
// on. The entry has to come back with all its brackets, not merely without an error.
void QueueDocumentTest::nestingUpToTheLimitIsKept()
{
    // The document's object and the "wait" array take two of the levels.
    const int entryLevels = queue::kMaxNestingDepth - 2;
    const DecodeResult result = decode(waitOnly(nested('[', ']', entryLevels)));
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    QCOMPARE(toQt(lists->wait), QStringList{QString::fromLatin1(nested('[', ']', entryLevels))});
}

void QueueDocumentTest::nestingPastTheLimit_data()
{
    QTest::addColumn<QByteArray>("body");

    // kMaxNestingDepth - 1 levels in the entry and two around it make one more than the limit.
    QTest::newRow("one level past") << waitOnly(nested('[', ']', queue::kMaxNestingDepth - 1));
    QTest::newRow("100,000 arrays") << waitOnly(nested('[', ']', hugeDepth));
    // The depth has to be noticed on the way down: this body is broken JSON as well, but
    // nestingPastTheLimit() expects the message about nesting.
    QTest::newRow("100,000 unclosed arrays") << R"({"wait":)" + QByteArray(hugeDepth, '[');
    // Objects nest through their values, as in {"a":{"a":1}}, so this takes a different way
    // through the parser than the arrays do.
    QTest::newRow("100,000 objects") << waitOnly(QByteArray(R"({"a":)").repeated(hugeDepth) + "1"
                                                 + QByteArray(hugeDepth, '}'));
    // The member is not one the decoder needs, yet the limit holds there too, since it has to be
    // read to find its end.
    QTest::newRow("100,000 arrays in an ignored member")
        << R"({"other":)" + nested('[', ']', hugeDepth) + R"(,"wait":[],"done":[]})";
}

void QueueDocumentTest::nestingPastTheLimit()
{
    QFETCH(QByteArray, body);
    const DecodeResult result = decode(body);
    const auto* error = std::get_if<DecodeError>(&result);
    QVERIFY2(error, describe(result).constData());
    QCOMPARE(QString::fromStdString(error->message),
             QString("queue answer ignored: nesting deeper than %1 levels").arg(queue::kMaxNestingDepth));
}

// The network caps a real answer well below this; here the decoder only has to cope.
void QueueDocumentTest::fiftyMegabyteBody()
{
    const QByteArray entry = R"("A-1234",)";
    // One entry with its quotes and comma is 9 bytes, so this comes to 5,555,555 copies.
    const int count = 50'000'000 / entry.size();
    // Each copy ends in a comma, so the list needs one more entry without one. "last" is that
    // entry, and finding it at the back shows that the list was read to its end.
    const QByteArray body = R"({"done":[],"wait":[)" + entry.repeated(count) + R"("last"]})";
    const DecodeResult result = decode(body);
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    QCOMPARE(lists->wait.size(), std::size_t(count) + 1);
    QCOMPARE(QString::fromStdString(lists->wait.back()), QString("last"));
}

// What is left of an entry for the board once characters that cannot be seen are taken out and its
// length is capped. "cut" tells that something was lost at the end; dropping unseen characters
// alone does not set it.
void QueueDocumentTest::shownEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("painted");  // empty: left out
    QTest::addColumn<bool>("cut");

    QTest::newRow("plain") << "A-17" << "A-17" << false;
    QTest::newRow("letters of any script") << "Buyurtma-\u00e917" << "Buyurtma-\u00e917" << false;
    // Two different orders must not look the same.
    QTest::newRow("right-to-left override") << "\u202e71A" << "71A" << false;
    QTest::newRow("zero-width space") << "A\u200b17" << "A17" << false;
    QTest::newRow("isolates, embedding and marks") << "\u2067A\u202a1\u061c7\u2069" << "A17" << false;
    QTest::newRow("joiners, word joiner and BOM") << "\u200dA\u200c1\u20607\ufeff" << "A17" << false;
    QTest::newRow("soft hyphen and variation selector") << "A\u00ad1\ufe0f7" << "A17" << false;
    // The line break is dropped and the text after it stays, so an entry "A1" cannot be confused
    // with this one.
    QTest::newRow("line break no longer cuts it off") << "A1\nB2" << "A1B2" << false;
    QTest::newRow("C1 control and line separator") << "A\u00851\u20287" << "A17" << false;
    // A character past U+FFFF takes two units in a QString, so it is made from UTF-32 here.
    QTest::newRow("tag characters") << "A17" + QString::fromUcs4(U"\U000E0041") << "A17" << false;
    // Nothing to show: no slot taken.
    QTest::newRow("only marks") << "\u200f\u200e" << "" << false;
    QTest::newRow("only controls") << "\t\r" << "" << false;
    QTest::newRow("empty") << "" << "" << false;
    const QString longest(int(queue::kMaxShownCharacters), u'9');
    QTest::newRow("as long as shown") << longest << longest << false;
    // The unseen characters are taken out before the length is measured, so an entry of exactly
    // the longest length is not reported as cut.
    QTest::newRow("unseen ones do not count") << longest + "\u200b\n" << longest << false;
    QTest::newRow("one character too long") << longest + "9" << longest << true;
    // é is two bytes in UTF-8. Counting bytes would leave about half as many characters as the row
    // expects.
    QTest::newRow("cut by characters, not bytes")
        << QString(int(queue::kMaxShownCharacters) + 1, u'\u00e9') << QString(int(queue::kMaxShownCharacters), u'\u00e9')
        << true;
    QTest::newRow("seven megabytes") << QString(qsizetype{7} * 1024 * 1024, u'7')
                                     << QString(int(queue::kMaxShownCharacters), u'7') << true;
    // The decoder reads no further than a few kilobytes into an entry.
    QTest::newRow("past kilobytes of unseen characters")
        << QString(5000, u'\u200b') + "A17" << "" << true;
}

void QueueDocumentTest::shownEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, painted);
    QFETCH(bool, cut);
    // Qt writes the JSON, so control characters in the entry arrive properly escaped. "B1" goes in
    // front to show that an entry left out or cut does not affect its neighbour.
    const QByteArray done = QJsonDocument(QJsonArray{"B1", entry}).toJson(QJsonDocument::Compact);
    const DecodeResult result = decode(R"({"wait":[],"done":)" + done + "}");
    const auto* lists = std::get_if<QueueLists>(&result);
    QVERIFY2(lists, describe(result).constData());
    const queue::ShownLists shown = queue::shownLists(*lists);
    // An entry with nothing to show leaves no empty string behind: the list is then just "B1".
    QStringList expected{"B1"};
    if (!painted.isEmpty())
        expected << painted;
    QCOMPARE(toQt(shown.done), expected);
    // There is one entry under test per row, so the flags double as the counts 0 and 1.
    QCOMPARE(shown.cut, std::size_t(cut));
    QCOMPARE(shown.leftOut, std::size_t(painted.isEmpty()));
    // One log line for each kind of change, and nothing of the entry in it.
    const std::vector<std::string> lines = shown.logLines();
    // An entry can be both cut and left out, as the one behind 5000 unseen characters is; it then
    // gives two lines.
    QCOMPARE(lines.size(), std::size_t(cut) + std::size_t(painted.isEmpty()));
    for (const std::string& line : lines)
        QVERIFY2(line.starts_with("queue answer trimmed: ") && line.find('\n') == std::string::npos, line.c_str());
}

// Runs the tests without creating an application object, which is enough here since no test needs
// an event loop.
QTEST_APPLESS_MAIN(QueueDocumentTest)
