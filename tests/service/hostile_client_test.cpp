// Clients that try to wear the service down or reach it under a foreign name: a normal GET
// must still be answered quickly, and nothing may be served to a rebound DNS name.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class HostileClientTest : public QObject {
  Q_OBJECT

 private slots:
  void slowSendersAreCutOffWhileOthersAreServed();
  void oversizedHeader_data();
  void oversizedHeader();
  void headerFloodLeavesMemoryFlat();
  void idleConnectionsStarveNobody();
  void connectionsPerAddressAreBounded();
  void host_data();
  void host();
  void hostIsNotCheckedOffLoopback();
};

namespace {

constexpr int kGetLimitMs = 1000;

// One GET /api/v1/queue on a new connection, as a board does after a pause; its time in ms,
// or -1 when it failed.
qint64 timed_get(int port) {
  QElapsedTimer timer;
  timer.start();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto result = client.Get("/api/v1/queue");
  return result && result->status == 200 ? timer.elapsed() : -1;
}

// Peak or current resident memory of a process in kB, from /proc.
qint64 memory_kb(qint64 pid, const char* field) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QRegularExpression line(QString("%1:\\s+(\\d+) kB").arg(field));
  const auto match = line.match(QString::fromLatin1(status.readAll()));
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

std::string get_with_fields(int count, std::size_t value_size = 8) {
  std::string request = "GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 1; i < count; ++i)  // Host is one of them
    request += "X-Field-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
  return request + "\r\n";
}

}  // namespace

void HostileClientTest::slowSendersAreCutOffWhileOthersAreServed() {
  constexpr int kSlowSenders = 64;
  constexpr int kDeadlineMs = 3000;  // shorter than the default, longer than the byte interval
  constexpr int kByteIntervalMs = 2000;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"),
                                      {"--request-deadline", QString("%1ms").arg(kDeadlineMs)}));
  QVERIFY(service.start());

  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlowSenders; ++i) {
    slow.push_back(std::make_unique<RawConnection>(service.port()));
    QVERIFY(slow.back()->send("GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  QElapsedTimer attack;
  attack.start();
  qint64 next_byte_at = kByteIntervalMs;
  qint64 slowest_get = 0;
  int still_open = kSlowSenders;
  int gets = 0;
  // Until every slow sender is gone, and a little past the deadline in any case.
  while (attack.elapsed() < kDeadlineMs + 1500) {
    const qint64 took = timed_get(service.port());
    QVERIFY2(took >= 0 && took < kGetLimitMs, qPrintable(QString("GET took %1 ms").arg(took)));
    slowest_get = std::max(slowest_get, took);
    ++gets;
    if (attack.elapsed() >= next_byte_at) {
      for (auto& connection : slow) connection->send("x");
      next_byte_at += kByteIntervalMs;
    }
    still_open = 0;
    for (auto& connection : slow) still_open += connection->read(0) ? 1 : 0;
    // Each byte renewed nothing: they are open before the deadline and closed soon after.
    if (attack.elapsed() < kDeadlineMs - 500) QCOMPARE(still_open, kSlowSenders);
    QTest::qWait(200);
  }
  QCOMPARE(still_open, 0);
  QVERIFY(gets >= 15);
  qInfo("%d GETs during the attack, slowest %lld ms; service peak RSS %lld kB", gets, slowest_get,
        memory_kb(service.pid(), "VmHWM"));
}

void HostileClientTest::oversizedHeader_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<int>("status");
  QTest::newRow("100 fields") << QByteArray::fromStdString(get_with_fields(100)) << 200;
  QTest::newRow("101 fields") << QByteArray::fromStdString(get_with_fields(101)) << 431;
  QTest::newRow("one field of 17 KiB")
      << QByteArray::fromStdString(get_with_fields(2, 17 * 1024)) << 431;
  // What a client streaming a million headers has sent by the time it is refused.
  QTest::newRow("5,000 fields of 112 bytes")
      << QByteArray::fromStdString(get_with_fields(5'000, 100)) << 431;
}

void HostileClientTest::oversizedHeader() {
  QFETCH(QByteArray, request);
  QFETCH(int, status);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());

  RawConnection connection(service.port());
  connection.send(request.toStdString());  // may fail part-way once the service has closed
  connection.read(5000, "\r\n\r\n");
  QCOMPARE(connection.status(), status);
  if (status == 431) {
    QVERIFY2(connection.closed_within(5000), "the connection stays open after 431");
    QVERIFY(service.log().contains("431 GET /api/v1/queue"));
  }
  QVERIFY(timed_get(service.port()) >= 0);
}

void HostileClientTest::headerFloodLeavesMemoryFlat() {
  constexpr int kRequests = 1000;
  constexpr qint64 kMaxGrowthKb = 5 * 1024;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  const std::string flood[] = {get_with_fields(101), get_with_fields(2, 17 * 1024)};

  // The first few settle the allocator's arenas; growth after that would be a leak.
  qint64 settled_kb = 0;
  for (int i = 0; i < kRequests; ++i) {
    if (i == 50) settled_kb = memory_kb(service.pid(), "VmRSS");
    RawConnection connection(service.port());
    connection.send(flood[i % 2]);
    connection.read(5000, "\r\n\r\n");
    if (connection.status() != 431) QFAIL(connection.received().substr(0, 80).c_str());
  }
  const qint64 after_kb = memory_kb(service.pid(), "VmRSS");
  qInfo("RSS after 50 refused requests %lld kB, after %d: %lld kB", settled_kb, kRequests, after_kb);
  QVERIFY(settled_kb > 0);
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing here.
  QSKIP("resident memory is not judged for a service built with AddressSanitizer");
#endif
  QVERIFY2(after_kb - settled_kb < kMaxGrowthKb, qPrintable(QString::number(after_kb - settled_kb)));
}

void HostileClientTest::idleConnectionsStarveNobody() {
  constexpr int kIdle = 300;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawConnection>(service.port()));
    QVERIFY(idle.back()->connected());
  }
  for (int i = 0; i < 10; ++i) {
    const qint64 took = timed_get(service.port());
    QVERIFY2(took >= 0 && took < kGetLimitMs, qPrintable(QString("GET took %1 ms").arg(took)));
    QTest::qWait(200);
  }
  int still_open = 0;
  for (auto& connection : idle) still_open += connection->read(0) ? 1 : 0;
  QCOMPARE(still_open, kIdle);  // within the deadline, none was turned away
}

void HostileClientTest::connectionsPerAddressAreBounded() {
  constexpr int kPerAddress = 512;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());

  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kPerAddress; ++i) held.push_back(std::make_unique<RawConnection>(service.port()));
  QVERIFY(timed_get(service.port()) < 0);  // the address has its share
  RawConnection one_more(service.port());
  QVERIFY(one_more.closed_within(5000));
  QVERIFY(service.log().contains("refused a connection from 127.0.0.1"));

  int still_open = 0;
  for (auto& connection : held) still_open += connection->read(0) ? 1 : 0;
  QCOMPARE(still_open, kPerAddress);
  held.pop_back();  // a place comes free as soon as one hangs up
  qint64 took = -1;
  for (int tries = 0; tries < 50 && took < 0; ++tries, QTest::qWait(20)) took = timed_get(service.port());
  QVERIFY(took >= 0);
}

void HostileClientTest::host_data() {
  QTest::addColumn<QString>("host");  // {port} stands for the service's port
  QTest::addColumn<bool>("served");
  for (const char* host : {"localhost", "localhost:{port}", "LocalHost:{port}", "127.0.0.1",
                           "127.0.0.1:{port}", "127.1.2.3:{port}", "[::1]", "[::1]:{port}"})
    QTest::newRow(host) << host << true;
  for (const char* host : {"evil.test", "evil.test:{port}", "localhost.evil.test",
                           "127.0.0.1.evil.test:{port}", "[::1].evil.test", "127.0.0.1:x",
                           "10.0.0.1:{port}", "[::2]:{port}", ""})
    QTest::newRow(host[0] ? host : "empty") << host << false;
}

void HostileClientTest::host() {
  QFETCH(QString, host);
  QFETCH(bool, served);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  QCOMPARE(client.add("A1").status, 201);
  const Queue before = client.queue();
  const std::string name = host.replace("{port}", QString::number(service.port())).toStdString();

  // The stream answers at once and then stays open; only its status line is awaited.
  RawConnection stream(service.port());
  stream.send("GET /api/v1/queue/events HTTP/1.1\r\nHost: " + name + "\r\n\r\n");
  stream.read(5000, "\r\n\r\n");
  QCOMPARE(stream.status(), served ? 200 : 421);

  const httplib::Headers with_host{{"Host", name}, {"Content-Type", "application/json"}};
  QCOMPARE(client.send("GET", "/", "", with_host).status, served ? 200 : 421);
  QCOMPARE(client.send("GET", "/api/v1/queue", "", with_host).status, served ? 200 : 421);
  QCOMPARE(client.send("POST", "/api/v1/orders", R"({"number": "B2"})", with_host).status,
           served ? 201 : 421);
  if (!served) QCOMPARE(client.queue(), before);

  RawConnection no_host(service.port());
  no_host.send("GET /api/v1/queue HTTP/1.1\r\n\r\n");
  no_host.read(5000, "\r\n\r\n");
  QCOMPARE(no_host.status(), 400);
}

void HostileClientTest::hostIsNotCheckedOffLoopback() {
  QTemporaryDir dir;
  QFile token(dir.filePath("token"));
  QVERIFY(token.open(QIODevice::WriteOnly) && token.write("s3cret-t0ken-for-the-kitchen") > 0);
  token.close();
  QVERIFY(token.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
  ServiceProcess service({"--listen", "0.0.0.0:0", "--db", dir.filePath("queue.sqlite3"),
                          "--token-file", token.fileName()});
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  QCOMPARE(client.send("GET", "/api/v1/queue", "", {{"Host", "kitchen.example:8080"}}).status, 200);
  // The token guards changes there, whatever the name.
  QCOMPARE(client.send("POST", "/api/v1/orders", R"({"number": "B2"})",
                       {{"Host", "kitchen.example:8080"}, {"Content-Type", "application/json"}})
               .status,
           401);
}

QTEST_GUILESS_MAIN(HostileClientTest)
#include "hostile_client_test.moc"
