// Who may change the queue: the JSON content type, the Origin a browser sends, the bearer
// token. Every refused change must leave the queue as it was.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Lets Qt Test store httplib's headers in a data column and QFETCH them back.
Q_DECLARE_METATYPE(httplib::Headers)

class SecurityTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs slots by name: change_data() fills the table, then change() runs once for each
  // row. Renaming one without the other breaks the pair.
  void change_data();
  void change();
  void token_data();
  void token();
  void readingNeedsNoToken();
  void tokenIsNeverLogged();
  void garbledAddressLogsNoToken_data();
  void garbledAddressLogsNoToken();
  void tokenFileFollowedWhileRunning_data();
  void tokenFileFollowedWhileRunning();
};

namespace {

// Made of letters, digits and hyphens, so it needs no escaping in a header or a URL, and a plain
// substring search finds it in the log.
const std::string kToken = "s3cret-t0ken-for-the-kitchen";

// {port} in a header value stands for the port the service got.
httplib::Headers with_port(httplib::Headers headers, int port) {
  for (auto& [name, value] : headers) {
    if (const auto at = value.find("{port}"); at != std::string::npos)
      value.replace(at, 6, std::to_string(port));
  }
  return headers;
}

// The columns that check_change() fetches by name. Rows must stream their values in this order and
// with exactly these types, so a body needs its QByteArray wrapper.
void add_change_columns() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<httplib::Headers>("headers");
  QTest::addColumn<int>("status");
}

struct Endpoint {
  const char* name;
  const char* method;
  const char* path;
  const char* body;
};

// Each way to change the queue, on a queue that holds A1 waiting.
constexpr Endpoint kEndpoints[] = {
    {"add", "POST", "/api/v1/orders", R"({"number": "D4"})"},
    {"ready", "POST", "/api/v1/orders/A1/ready", ""},
    {"remove", "DELETE", "/api/v1/orders/A1", ""},
};

// Runs one change against a fresh service and checks the queue moved only if allowed.
void check_change(const QStringList& extra_arguments, const httplib::Headers& seed_headers) {
  // QFETCH reads the row of the test function now running, which is why it works from this shared
  // helper.
  QFETCH(QString, method);
  QFETCH(QString, path);
  QFETCH(QByteArray, body);
  QFETCH(httplib::Headers, headers);
  QFETCH(int, status);

  // Declared before the service, so it is destroyed after it: the process has ended by the time
  // its database directory is removed.
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), extra_arguments));
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  // Adding the seed order is itself a change, so a service that wants a token needs it here too.
  QCOMPARE(client.add("A1", seed_headers).status, 201);
  const Queue before = client.queue();

  // The port is known after start(), so the Origin placeholders can be filled in no earlier than
  // this.
  const Answer answer = client.send(method.toStdString(), path.toStdString(), body.toStdString(),
                                    with_port(headers, service.port()));
  QVERIFY2(answer.status == status, answer.body.constData());
  // Comparing the whole queue catches a request that is answered with a refusal but carried out
  // anyway. A failed check returns from this helper alone, so callers should leave nothing to do
  // after it.
  if (status >= 400) QCOMPARE(client.queue(), before);
  else QVERIFY(client.queue() != before);
}

// The token file the service is started with; empty when it could not be written.
QString write_token_file(const QTemporaryDir& dir, const std::string& contents) {
  QFile file(dir.filePath("token"));
  // Readable by the owner alone: the service turns changes away while other users may read the
  // file, as the "opened to other users" row expects.
  if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(contents)) < 0 ||
      !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
    return {};
  // Leaving the function closes the file and so flushes it; a service started afterwards reads the
  // full contents. The name is fixed, so a second call for the same directory overwrites the same
  // path.
  return file.fileName();
}

}  // namespace

// Thirteen rows for each of the three endpoints, plus two without a Content-Type.
void SecurityTest::change_data() {
  add_change_columns();
  const httplib::Headers json{{"Content-Type", "application/json"}};
  auto json_from = [](const std::string& origin) {
    return httplib::Headers{{"Content-Type", "application/json"}, {"Origin", origin}};
  };

  for (const auto& e : kEndpoints) {
    const auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s %s", e.name, what); };
    // Adding creates an order and answers 201; the other two changes answer 200.
    const int ok = std::string(e.name) == "add" ? 201 : 200;
    row("json") << e.method << e.path << QByteArray(e.body) << json << ok;
    // Media types compare without regard to case and may carry parameters, so this spelling has to
    // count as JSON.
    row("json with charset") << e.method << e.path << QByteArray(e.body)
                             << httplib::Headers{{"Content-Type", "Application/JSON; charset=utf-8"}} << ok;
    // What a cross-site form or a "simple" fetch can send without asking first.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                             "multipart/form-data; boundary=x", "application/jsonp"}) {
      // "application/jsonp" starts with the accepted type, so a check by bare prefix would wrongly
      // let it in.
      row(type) << e.method << e.path << QByteArray(e.body)
                << httplib::Headers{{"Content-Type", type}} << 415;
    }
    row("own origin") << e.method << e.path << QByteArray(e.body)
                      << json_from("http://127.0.0.1:{port}") << ok;
    row("own origin by name") << e.method << e.path << QByteArray(e.body)
                              << json_from("http://localhost:{port}") << ok;
    // Each foreign origin slips past a different lazy check: another host, the opaque "null", the
    // right host on another port, the right address with another scheme, and the own origin as a
    // mere prefix of a longer name.
    for (const char* origin : {"http://evil.example", "null", "http://127.0.0.1:1",
                               "https://127.0.0.1:{port}", "http://127.0.0.1:{port}.evil.example"}) {
      // The Content-Type is valid here, so the 403 comes from the Origin and not from the type
      // check.
      row(origin) << e.method << e.path << QByteArray(e.body) << json_from(origin) << 403;
    }
  }
  // Without a body httplib adds no Content-Type, so this is a change with none at all.
  QTest::newRow("ready without content type") << "POST" << "/api/v1/orders/A1/ready" << QByteArray()
                                              << httplib::Headers{} << 415;
  QTest::newRow("remove without content type") << "DELETE" << "/api/v1/orders/A1" << QByteArray()
                                               << httplib::Headers{} << 415;
}

// Started without a token file, the service takes changes that carry no Authorization header.
void SecurityTest::change() { check_change({}, {}); }

// These rows send a valid JSON type and no Origin, which leaves the Authorization header as the
// reason for a 401.
void SecurityTest::token_data() {
  add_change_columns();
  auto json_with = [](const std::string& authorization) {
    return httplib::Headers{{"Content-Type", "application/json"}, {"Authorization", authorization}};
  };
  for (const auto& e : kEndpoints) {
    const auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s %s", e.name, what); };
    const int ok = std::string(e.name) == "add" ? 201 : 200;
    row("with token") << e.method << e.path << QByteArray(e.body) << json_with("Bearer " + kToken) << ok;
    // The scheme name is matched without regard to case, while the token after it must match
    // exactly.
    row("lower-case scheme") << e.method << e.path << QByteArray(e.body) << json_with("bearer " + kToken) << ok;
    row("without token") << e.method << e.path << QByteArray(e.body)
                         << httplib::Headers{{"Content-Type", "application/json"}} << 401;
    row("wrong token") << e.method << e.path << QByteArray(e.body)
                       << json_with("Bearer wrong-token-for-the-kitchen") << 401;
    // One character short here and one too many in the next row: together they catch a comparison
    // that stops at the end of the shorter string.
    row("token prefix") << e.method << e.path << QByteArray(e.body)
                        << json_with("Bearer " + kToken.substr(0, kToken.size() - 1)) << 401;
    row("token and more") << e.method << e.path << QByteArray(e.body)
                          << json_with("Bearer " + kToken + "x") << 401;
    row("other scheme") << e.method << e.path << QByteArray(e.body) << json_with("Basic " + kToken) << 401;
    row("bare token") << e.method << e.path << QByteArray(e.body) << json_with(kToken) << 401;
  }
}

void SecurityTest::token() {
  QTemporaryDir dir;
  // The file ends in a newline, as an editor would leave it, while the headers carry the bare
  // token. The accepted rows pass because the service does not count the newline as part of it.
  const QString token_file = write_token_file(dir, kToken + "\n");
  QVERIFY(!token_file.isEmpty());
  check_change({"--token-file", token_file}, {{"Authorization", "Bearer " + kToken}});
}

void SecurityTest::readingNeedsNoToken() {
  QTemporaryDir dir;
  const QString token_file = write_token_file(dir, kToken);
  QVERIFY(!token_file.isEmpty());
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--token-file", token_file}));
  QVERIFY(service.start());
  QueueClient client(service.port());

  // The service has a token file, yet both reads go out without an Authorization header and must
  // succeed.
  QCOMPARE(client.send("GET", "/api/v1/queue", "", {}).status, 200);
  QCOMPARE(client.send("GET", "/", "", {}).status, 200);
}

void SecurityTest::tokenIsNeverLogged() {
  QTemporaryDir dir;
  const QString token_file = write_token_file(dir, kToken);
  QVERIFY(!token_file.isEmpty());
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--token-file", token_file}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  const httplib::Headers token{{"Authorization", "Bearer " + kToken}};

  QCOMPARE(client.add("A1", token).status, 201);
  QCOMPARE(client.add("A1", token).status, 409);  // logged as an error
  // No order X9 exists, so the token is accepted and the change still fails, which gives another
  // kind of log line to search.
  QCOMPARE(client.ready("X9", token).status, 404);
  // The refused value contains the whole real token, so a log line quoting it would be caught by
  // the search below.
  QCOMPARE(client.add("B2", {{"Authorization", "Bearer " + kToken + "x"}}).status, 401);
  // Stopping first means the log is complete when it is read.
  QCOMPARE(service.stop(), 0);

  const QByteArray log = service.log();
  // Guards the next check, which an empty log would pass without proving anything. The four lines
  // are the start line and the 409, 404 and 401 above.
  QVERIFY2(log.count('\n') >= 4, log.constData());  // the start line and one per failure
  QVERIFY2(!log.contains(QByteArray::fromStdString(kToken)), log.constData());
}

void SecurityTest::garbledAddressLogsNoToken_data() {
  // {token} stands for the token: the staff page's address, pasted or typed wrong.
  QTest::addColumn<QByteArray>("target");
  QTest::addColumn<int>("status");

  // %23 is an escaped '#', so what should have stayed in the browser as a fragment reaches the
  // service as part of the path.
  QTest::newRow("fragment escaped") << QByteArray("/%23token={token}") << 404;
  QTest::newRow("fragment sign left out") << QByteArray("/token={token}") << 404;
  QTest::newRow("fragment sent raw") << QByteArray("/api/x#token={token}") << 404;
  QTest::newRow("as a query") << QByteArray("/api/x?token={token}") << 404;
  QTest::newRow("query sign escaped") << QByteArray("/api/x%3Ftoken={token}") << 404;
  // Decoding once gives "/%23token%3D..."; it takes a second pass to get '#' and '='. A filter
  // that decodes a single time would not see "token=" here.
  QTest::newRow("escaped twice") << QByteArray("/%2523token%253D{token}") << 404;
  // %74 is 't', so the word "token" appears only after decoding.
  QTest::newRow("a letter escaped") << QByteArray("/%74oken={token}") << 404;
  QTest::newRow("upper case") << QByteArray("/TOKEN={token}") << 404;
  QTest::newRow("as a path segment") << QByteArray("/api/v1/orders/token/{token}") << 404;
  // "zz" is not a pair of hex digits. This row and the two after it are refused as malformed with
  // 400 rather than as an unknown path with 404.
  QTest::newRow("broken escape") << QByteArray("/%zz#token={token}") << 400;
  QTest::newRow("no leading slash") << QByteArray("token={token}") << 400;
  QTest::newRow("absolute form") << QByteArray("http://127.0.0.1/#token={token}") << 400;
}

void SecurityTest::garbledAddressLogsNoToken() {
  QFETCH(QByteArray, target);
  QFETCH(int, status);
  QTemporaryDir dir;
  const QString token_file = write_token_file(dir, kToken);
  QVERIFY(!token_file.isEmpty());
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--token-file", token_file}));
  QVERIFY(service.start());

  // A raw socket sends the target byte for byte, where an HTTP client might escape it, drop the
  // fragment or refuse it.
  RawConnection connection(service.port());
  // QFETCH made a local copy, so the stored row keeps its placeholder.
  target.replace("{token}", QByteArray::fromStdString(kToken));
  QVERIFY(connection.send("GET " + target.toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(service.port()) + "\r\nConnection: close\r\n\r\n"));
  // The blank line ends the header, which is all that status() needs.
  connection.read(5000, "\r\n\r\n");
  QCOMPARE(connection.status(), status);
  QCOMPARE(service.stop(), 0);

  const QByteArray log = service.log();
  // The refusal is logged, only without the token.
  QVERIFY2(log.contains(QByteArray::number(status) + " GET "), log.constData());
  QVERIFY2(!log.contains(QByteArray::fromStdString(kToken)), log.constData());
}

void SecurityTest::tokenFileFollowedWhileRunning_data() {
  QTest::addColumn<QString>("change");  // what happens to the token file while the service runs
  QTest::addColumn<int>("new_token");   // the answer to a change with the file's new token

  // As queue-service pair --revoke does it.
  QTest::newRow("replaced by a new file") << "rename" << 201;
  // Writing in place keeps the inode and the rename above brings a new one, so a service that
  // noticed just one of the two would fail a row.
  QTest::newRow("rewritten in place") << "rewrite" << 201;
  // Unusable: nobody may change the queue until it is mended.
  QTest::newRow("removed") << "remove" << 401;
  // The file still holds the old token here. The 401 for that token is what shows that the
  // permissions count, since the new one was not in the file anyway.
  QTest::newRow("opened to other users") << "chmod" << 401;
}

void SecurityTest::tokenFileFollowedWhileRunning() {
  QFETCH(QString, change);
  QFETCH(int, new_token);
  const std::string kNewToken = "a-new-t0ken-for-the-kitchen";
  QTemporaryDir dir;
  const QString token_file = write_token_file(dir, kToken);
  QVERIFY(!token_file.isEmpty());
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--token-file", token_file}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  const auto bearer = [](const std::string& token) {
    return httplib::Headers{{"Authorization", "Bearer " + token}};
  };
  // Shows that the old token worked before the file changed; without this a later 401 would prove
  // little.
  QCOMPARE(client.add("A1", bearer(kToken)).status, 201);

  QFile file(token_file);
  if (change == "rename") {
    // Both directories come from the same temporary location, so the rename stays within one file
    // system. std::rename replaces an existing target in one step, whereas QFile::rename refuses
    // to.
    QTemporaryDir other;
    const QString replacement = write_token_file(other, kNewToken);
    QVERIFY(std::rename(QFile::encodeName(replacement).constData(),
                        QFile::encodeName(token_file).constData()) == 0);
  } else if (change == "rewrite") {
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(kNewToken + "\n"));
    // Flushes the buffered token to disk before the next request is judged by it.
    file.close();
  } else if (change == "remove") {
    QVERIFY(file.remove());
  } else {
    QVERIFY(file.setPermissions(file.permissions() | QFile::ReadOther));
  }
  // At once: the very next change is judged by the file as it is now.
  QCOMPARE(client.add("B2", bearer(kToken)).status, 401);
  // The old token was refused just above, so B2 is not in the queue yet and a 201 is possible
  // instead of a 409 for a duplicate.
  QCOMPARE(client.add("B2", bearer(kNewToken)).status, new_token);

  // Mended, the token it holds is taken again.
  QVERIFY(QFile::remove(token_file) || !QFile::exists(token_file));
  // The helper yields the same path and owner-only permissions again, which mends the removed and
  // the opened file alike; an empty result would fail the comparison.
  QCOMPARE(write_token_file(dir, kNewToken), token_file);
  // A new number, because B2 is already in the queue in the rows where the new token worked.
  QCOMPARE(client.add("C3", bearer(kNewToken)).status, 201);
  QCOMPARE(service.stop(), 0);
  const QByteArray log = service.log();
  QVERIFY2(!log.contains(QByteArray::fromStdString(kToken)) &&
               !log.contains(QByteArray::fromStdString(kNewToken)),
           log.constData());
}

// Supplies main() with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(SecurityTest)
#include "security_test.moc"
