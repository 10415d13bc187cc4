// Every endpoint and every kind of bad input, each against a fresh queue:
// the status, the message, and what the queue holds afterwards.

#include "queue_client.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

// Lets QVariant carry a Queue, which the "after" column and its QFETCH need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Queue)

class ApiTest : public QObject {
  Q_OBJECT

 private slots:
  void request_data();
  void request();
  void queueIsServedAsText();
  void queueStopsGrowingAtItsLimit();
  void staffPageLoadsNothingFromElsewhere();
};

namespace {

// Built by the API itself, so a failure here means the basics are broken, not the case.
const Queue kStartingQueue{{"A1", "B2"}, {"C3"}};

// Expects an empty queue: A1 and B2 stay in the first list, while C3 is added and then marked
// ready. The && chain stops at the first failed step, and the final comparison also catches orders
// that should not be there.
bool seed(QueueClient& client) {
  return client.add("A1").status == 201 && client.add("B2").status == 201 &&
         client.add("C3").status == 201 && client.ready("C3").status == 200 &&
         client.queue() == kStartingQueue;
}

}  // namespace

void ApiTest::request_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("answer");  // part of the JSON answer
  QTest::addColumn<Queue>("after");

  const QString orders = "/api/v1/orders";
  const Queue unchanged = kStartingQueue;
  // Makes a body of 5014 bytes: 5000 for the number and 14 for the JSON around it. The number is
  // also far over 12 characters, so expecting 413 instead of 400 means the size has to be judged
  // first.
  const QString too_large = QString("{\"number\": \"%1\"}").arg(QString(5000, 'x'));

  // The answer is matched against the raw bytes of the reply, so this also requires that no space
  // follows the colon. A new order goes to the end of its list.
  QTest::newRow("add") << "POST" << orders << QByteArray(R"({"number": "D4"})") << 201
                       << R"("state":"wait")" << Queue{{"A1", "B2", "D4"}, {"C3"}};
  // The longest number accepted: two letters, a hyphen and nine digits make 12. The 13-character
  // row below is the first length refused.
  QTest::newRow("add 12 characters") << "POST" << orders << QByteArray(R"({"number": "AB-123456789"})")
                                     << 201 << "AB-123456789" << Queue{{"A1", "B2", "AB-123456789"}, {"C3"}};
  QTest::newRow("add ignores other members") << "POST" << orders
                                             << QByteArray(R"({"number": "D4", "note": "x"})") << 201
                                             << "D4" << Queue{{"A1", "B2", "D4"}, {"C3"}};
  QTest::newRow("add one being prepared") << "POST" << orders << QByteArray(R"({"number": "A1"})")
                                          << 409 << "already in the queue" << unchanged;
  QTest::newRow("add one that is ready") << "POST" << orders << QByteArray(R"({"number": "C3"})")
                                         << 409 << "already in the queue" << unchanged;
  // The second item of each pair is JSON text, quotes included, and is pasted into the body
  // unchanged. That is how 17 and null arrive as a number and a null rather than as strings.
  for (const auto& [name, number] : {std::pair{"13 characters", R"("ABCDEFGHIJKLM")"},
                                     std::pair{"empty number", R"("")"},
                                     std::pair{"space", R"("A 1")"},
                                     std::pair{"slash", R"("A/1")"},
                                     std::pair{"underscore", R"("A_1")"},
                                     std::pair{"non-ASCII letter", R"("\u00c41")"},
                                     std::pair{"number not a string", "17"},
                                     std::pair{"null number", "null"}}) {
    const QByteArray body = QByteArray(R"({"number": )") + number + "}";
    // A value starting with a quote is a string, so the complaint is about its form; 17 and null
    // get the message naming the member. The backslashes belong to the expected text, because
    // quotes inside a JSON string are escaped in the reply.
    const char* answer = QByteArray(number).startsWith('"') ? "1 to 12" : R"(\"number\")";
    QTest::newRow(qPrintable(QString("add with ") + name)) << "POST" << orders << body << 400
                                                           << answer << unchanged;
  }
  QTest::newRow("add without number") << "POST" << orders << QByteArray("{}") << 400
                                       << R"(\"number\")" << unchanged;
  QTest::newRow("add with a bare string") << "POST" << orders << QByteArray(R"("A17")") << 400
                                          << "JSON object" << unchanged;
  QTest::newRow("add with an array") << "POST" << orders << QByteArray(R"(["A17"])") << 400
                                     << "JSON object" << unchanged;
  // The body ends inside the string, so it does not parse at all, yet it gets the same message as
  // valid JSON that is not an object.
  QTest::newRow("add with broken JSON") << "POST" << orders << QByteArray(R"({"number": "A)")
                                        << 400 << "JSON object" << unchanged;
  QTest::newRow("add without body") << "POST" << orders << QByteArray() << 400 << "JSON object"
                                    << unchanged;
  QTest::newRow("add too large") << "POST" << orders << too_large.toUtf8() << 413 << "too large"
                                 << unchanged;

  // Ready orders are listed in the order they became ready, not in the order they came in.
  QTest::newRow("ready") << "POST" << orders + "/B2/ready" << QByteArray() << 200
                         << R"("state":"done")" << Queue{{"A1"}, {"C3", "B2"}};
  // An empty object is as good as no body here. A1 lands behind C3, which was ready earlier.
  QTest::newRow("ready with an empty object") << "POST" << orders + "/A1/ready" << QByteArray("{}")
                                              << 200 << "A1" << Queue{{"B2"}, {"C3", "A1"}};
  // A1 without quotes is not JSON. The order named in the path exists, so the unchanged queue
  // shows that a bad body stops the request before it takes effect.
  QTest::newRow("ready with a non-object body") << "POST" << orders + "/A1/ready" << QByteArray("A1")
                                                << 400 << "JSON object" << unchanged;
  QTest::newRow("ready twice") << "POST" << orders + "/C3/ready" << QByteArray() << 409
                               << "already ready" << unchanged;
  QTest::newRow("ready unknown") << "POST" << orders + "/X9/ready" << QByteArray() << 404
                                 << "not in the queue" << unchanged;
  // A malformed number gives 400, not the 404 of a well-formed but unknown one such as X9.
  QTest::newRow("ready invalid number") << "POST" << orders + "/A_1/ready" << QByteArray() << 400
                                        << "1 to 12" << unchanged;

  QTest::newRow("remove ready") << "DELETE" << orders + "/C3" << QByteArray() << 200
                                << R"("state":"removed")" << Queue{{"A1", "B2"}, {}};
  // An order can be removed without ever having been ready.
  QTest::newRow("remove one being prepared") << "DELETE" << orders + "/A1" << QByteArray() << 200
                                             << "A1" << Queue{{"B2"}, {"C3"}};
  QTest::newRow("remove unknown") << "DELETE" << orders + "/X9" << QByteArray() << 404
                                  << "not in the queue" << unchanged;
  // The path decodes to the UTF-8 bytes C3 84 followed by 1, a non-ASCII letter and a digit, so
  // the number is refused for its form.
  QTest::newRow("remove invalid number") << "DELETE" << orders + "/%C3%841" << QByteArray() << 400
                                         << "1 to 12" << unchanged;

  QTest::newRow("unknown endpoint") << "POST" << "/api/v1/order" << QByteArray(R"({"number": "D4"})")
                                    << 404 << "no such endpoint" << unchanged;
  QTest::newRow("unknown method") << "PUT" << orders << QByteArray(R"({"number": "D4"})") << 405
                                  << "takes POST only" << unchanged;
}

void ApiTest::request() {
  QFETCH(QString, method);
  QFETCH(QString, path);
  QFETCH(QByteArray, body);
  QFETCH(int, status);
  QFETCH(QString, answer);
  QFETCH(Queue, after);

  // Each row gets its own directory and database file, so nothing carries over. Locals are
  // destroyed in reverse order, so the directory outlives the service that uses it.
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  QVERIFY(seed(client));

  const Answer reply = client.send(method.toStdString(), path.toStdString(), body.toStdString(),
                                   {{"Content-Type", "application/json"}});
  QCOMPARE(reply.status, status);
  QCOMPARE(reply.content_type, QByteArray("application/json"));
  QVERIFY2(reply.body.contains(answer.toUtf8()), reply.body.constData());
  if (status >= 400) {
    // With exceptions turned off, broken JSON yields a discarded value. That is not an object, so
    // the && never goes on to look up a member in it.
    const auto error = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    QVERIFY2(error.is_object() && error["error"].is_string(), reply.body.constData());
    QVERIFY(!reply.body.contains('\n'));
  }
  // Checked after refusals too, so a request that reports an error but still changes the queue
  // fails its row.
  QCOMPARE(client.queue(), after);
}

void ApiTest::queueIsServedAsText() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());

  // Read before seeding, to pin down the empty form: both lists are present as empty arrays rather
  // than left out. The type is text/plain although the body is JSON.
  const Answer empty = client.send("GET", "/api/v1/queue", "", {});
  QCOMPARE(empty.status, 200);
  QCOMPARE(empty.content_type, QByteArray("text/plain; charset=utf-8"));
  const auto parsed = nlohmann::json::parse(empty.body.toStdString(), nullptr, false);
  // The size of 3 together with the three lookups rules out any further member.
  QVERIFY2(parsed.is_object() && parsed.size() == 3 && parsed["wait"] == nlohmann::json::array() &&
               parsed["done"] == nlohmann::json::array() && parsed["version"].is_number_integer(),
           empty.body.constData());
  QVERIFY(seed(client));
}

void ApiTest::queueStopsGrowingAtItsLimit() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());

  // Has to equal the service's own limit: a lower one there fails inside the loop, a higher one
  // accepts the extra order below.
  constexpr int kLimit = 1000;
  for (int i = 0; i < kLimit; ++i) {
    const Answer added = client.add("N" + std::to_string(i));
    // Stops at the first refusal and shows the service's answer as the reason.
    if (added.status != 201) QFAIL(added.body.constData());
  }
  // This number is exactly 12 characters long and new, so its form cannot be the cause. A
  // duplicate also gives 409, which is why the message is checked as well.
  const Answer refused = client.add("ONE-TOO-MANY");
  QCOMPARE(refused.status, 409);
  QVERIFY2(refused.body.contains("full"), refused.body.constData());
  QCOMPARE(client.queue().wait.size(), kLimit);

  // Removing one order makes room for one, so the same number that was just refused is now
  // accepted.
  QCOMPARE(client.remove("N0").status, 200);
  QCOMPARE(client.add("ONE-TOO-MANY").status, 201);
}

void ApiTest::staffPageLoadsNothingFromElsewhere() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());

  const Answer page = client.send("GET", "/", "", {});
  QCOMPARE(page.status, 200);
  QCOMPARE(page.content_type, QByteArray("text/html; charset=utf-8"));
  QVERIFY(page.body.contains("<html"));
  // No URL with a scheme or a network path means no resource from another host. SVG's
  // namespace is a name, never fetched.
  QByteArray body = page.body;
  // The quotes are part of the match, so only the exact namespace is dropped; a longer address
  // starting the same way would stay and fail the next check.
  body.replace("\"http://www.w3.org/2000/svg\"", "");
  QVERIFY(!body.contains("://"));
  QVERIFY(!body.contains("\"//"));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ApiTest)
#include "api_test.moc"
