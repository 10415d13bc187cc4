// Clients that try to wear the service down, smuggle a request past a proxy or reach it under
// a foreign name: a normal GET must still be answered quickly, and nothing may be served to a
// rebound DNS name.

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
  void refusedHeader_data();
  void refusedHeader();
  void headerFloodLeavesMemoryFlat();
  void idleConnectionsStarveNobody();
  void connectionsPerAddressAreBounded();
  void idleConnectionsMakeRoomAtTheCap();
  void descriptorLimitIsRaisedToTheHardOne();
  void host_data();
  void host();
  void foreignHostReachesNothingBeyondLoopback();
  void refusalsCountedUntilShutdown();
};

namespace {

constexpr int kGetLimitMs = 1000;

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

// A POST adding order T1, its body framed by `framing` (header lines) as `body`.
QByteArray post_framed(const std::string& framing, const std::string& body) {
  return QByteArray::fromStdString(
      "POST /api/v1/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
      framing + "\r\n" + body);
}

const std::string kOrder = R"({"number": "T1"})";
const std::string kChunkedOrder = "10\r\n" + kOrder + "\r\n0\r\n\r\n";
const std::string kOrderLength = "Content-Length: " + std::to_string(kOrder.size()) + "\r\n";

int still_open(const std::vector<std::unique_ptr<RawConnection>>& connections) {
  int open = 0;
  for (const auto& connection : connections) open += connection->read(0) ? 1 : 0;
  return open;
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

void HostileClientTest::refusedHeader_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<int>("status");
  QTest::newRow("100 fields") << QByteArray::fromStdString(get_with_fields(100)) << 200;
  QTest::newRow("101 fields") << QByteArray::fromStdString(get_with_fields(101)) << 431;
  QTest::newRow("one field of 17 KiB")
      << QByteArray::fromStdString(get_with_fields(2, 17 * 1024)) << 431;
  // What a client streaming a million headers has sent by the time it is refused.
  QTest::newRow("5,000 fields of 112 bytes")
      << QByteArray::fromStdString(get_with_fields(5'000, 100)) << 431;

  // A proxy that reads the framing another way would see a second request in the body.
  QTest::newRow("chunked") << post_framed("Transfer-Encoding: chunked\r\n", kChunkedOrder) << 201;
  QTest::newRow("Chunked, as coding names are case-blind")
      << post_framed("Transfer-Encoding: Chunked\r\n", kChunkedOrder) << 201;
  QTest::newRow("xchunked with a Content-Length")
      << post_framed("Transfer-Encoding: xchunked\r\n" + kOrderLength, kOrder) << 400;
  QTest::newRow("gzip, chunked")
      << post_framed("Transfer-Encoding: gzip, chunked\r\n", kChunkedOrder) << 400;
  QTest::newRow("chunked in two fields")
      << post_framed("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
                     kChunkedOrder)
      << 400;
  QTest::newRow("chunked with a Content-Length")
      << post_framed("Transfer-Encoding: chunked\r\n" + kOrderLength, kChunkedOrder) << 400;
  QTest::newRow("two Host fields")
      << QByteArray("GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n")
      << 400;
  QTest::newRow("a second Host field naming another site")
      << post_framed("Host: evil.test\r\n" + kOrderLength, kOrder) << 400;
}

void HostileClientTest::refusedHeader() {
  QFETCH(QByteArray, request);
  QFETCH(int, status);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());

  RawConnection connection(service.port());
  connection.send(request.toStdString());  // may fail part-way once the service has closed
  connection.read(5000, "\r\n\r\n");
  QCOMPARE(connection.status(), status);
  if (status >= 400) {
    QVERIFY2(connection.closed_within(5000), "the connection stays open after a refusal");
    // "431 GET /api/v1/queue: ..."
    const QByteArray request_line = request.left(request.indexOf(" HTTP/"));
    QVERIFY2(service.log().contains(QByteArray::number(status) + " " + request_line),
             service.log().constData());
  }
  QueueClient client(service.port());
  QCOMPARE(client.queue().wait, status == 201 ? QStringList{"T1"} : QStringList{});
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
  constexpr int kPerAddress = 32;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());

  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kPerAddress; ++i)
    held.push_back(std::make_unique<RawConnection>(service.port(), 0, "127.0.0.2"));
  // One more from there is told so and closed; other addresses are served as before.
  const auto one_more = get_queue_from(service.port(), "127.0.0.2");
  QCOMPARE(one_more->status(), 503);
  QVERIFY(one_more->received().find("Retry-After: 10") != std::string::npos);
  QVERIFY(one_more->closed_within(5000));
  QCOMPARE(get_queue_from(service.port(), "127.0.0.3")->status(), 200);
  QVERIFY(timed_get(service.port()) >= 0);

  QCOMPARE(still_open(held), kPerAddress);
  held.pop_back();  // a place comes free as soon as one hangs up
  int status = 0;
  for (int tries = 0; tries < 50 && status != 200; ++tries, QTest::qWait(20))
    status = get_queue_from(service.port(), "127.0.0.2")->status();
  QCOMPARE(status, 200);
}

void HostileClientTest::idleConnectionsMakeRoomAtTheCap() {
  // 224 connections at once, 168 of them for addresses other than the board's, 32 each.
  constexpr int kDescriptors = 256;
  constexpr int kOthersShare = 168;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  service.limit_descriptors(kDescriptors, kDescriptors);
  QVERIFY(service.start());

  // Six addresses hold all the places others may have, idle; the first opened waits longest.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kOthersShare; ++i) {
    held.push_back(std::make_unique<RawConnection>(
        service.port(), 0, "127.0.0." + std::to_string(2 + i % 6)));
  }
  QCOMPARE(still_open(held), kOthersShare);
  held.push_back(get_queue_from(service.port(), "127.0.0.8"));
  QCOMPARE(held.back()->status(), 200);
  QVERIFY2(held.front()->closed_within(5000), "the connection idle longest stays open");
  QCOMPARE(still_open(held), kOthersShare);

  // Once every one is in the middle of a request, a newcomer from elsewhere is refused; the
  // board's address still has its reserve.
  for (auto& connection : held) connection->send("GET /api/v1/queue HTTP/1.1\r\n");
  QTest::qWait(1000);  // nothing tells a client when the service has read its bytes
  const auto refused = get_queue_from(service.port(), "127.0.0.9");
  QCOMPARE(refused->status(), 503);
  QVERIFY(refused->closed_within(5000));
  const qint64 took = timed_get(service.port());
  QVERIFY2(took >= 0 && took < kGetLimitMs, qPrintable(QString("GET took %1 ms").arg(took)));
  QVERIFY(service.open_descriptors() < kDescriptors);
}

void HostileClientTest::descriptorLimitIsRaisedToTheHardOne() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  service.limit_descriptors(256, 512);
  QVERIFY(service.start());
  QFile limits(QString("/proc/%1/limits").arg(service.pid()));
  QVERIFY(limits.open(QIODevice::ReadOnly));
  const QRegularExpression open_files(R"(Max open files\s+(\d+)\s+(\d+))");
  const auto match = open_files.match(QString::fromLatin1(limits.readAll()));
  QVERIFY(match.hasMatch());
  QCOMPARE(match.captured(1).toInt(), 512);
  // 512 less a margin for the database, the log and connections on their way out.
  QVERIFY2(service.log().contains("up to 448 connections at once"), service.log().constData());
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

// On an address that other machines reach, a page that a rebound DNS name brought here must
// neither read the setup card's pairing code nor pair with a code it got elsewhere.
void HostileClientTest::foreignHostReachesNothingBeyondLoopback() {
  QTemporaryDir dir;
  QFile token(dir.filePath("token"));
  QVERIFY(token.open(QIODevice::WriteOnly) && token.write("s3cret-t0ken-for-the-kitchen") > 0);
  token.close();
  QVERIFY(token.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
  ServiceProcess service({"--listen", "0.0.0.0:0", "--db", dir.filePath("queue.sqlite3"),
                          "--token-file", token.fileName(), "--advertise", "kitchen.example"});
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  const std::string port = std::to_string(service.port());
  const auto as = [&](const std::string& name) {
    return httplib::Headers{{"Host", name + ":" + port}, {"Origin", "http://" + name + ":" + port},
                            {"Content-Type", "application/json"}};
  };

  // Nothing is paired yet, so pairing is open and the card shows its code.
  const Answer own = client.send("GET", "/api/v1/queue", "", {{"Host", "kitchen.example:" + port}});
  QCOMPARE(own.status, 200);
  const QByteArray marker = "#code=";
  const qsizetype at = own.body.indexOf(marker);
  QVERIFY2(at >= 0, own.body.constData());
  const std::string code = own.body.mid(at + marker.size()).split('"').front().toStdString();

  const Answer foreign = client.send("GET", "/api/v1/queue", "", {{"Host", "evil.example:" + port}});
  QCOMPARE(foreign.status, 421);
  QVERIFY(!foreign.body.contains(QByteArray::fromStdString(code)));
  const std::string pairing = R"({"code": ")" + code + R"(", "name": "Rebound page"})";
  QCOMPARE(client.send("POST", "/api/v1/devices", pairing, as("evil.example")).status, 421);
  // The code is still good for the shop's own device.
  QCOMPARE(client.send("POST", "/api/v1/devices", pairing, as("kitchen.example")).status, 201);
}

// A stop within the 10 s of a flood must still say how much was left unlogged.
void HostileClientTest::refusalsCountedUntilShutdown() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  constexpr int kRefused = 25;
  for (int i = 0; i < kRefused; ++i) QCOMPARE(client.send("GET", "/nowhere", "", {}).status, 404);
  QCOMPARE(service.stop(), 0);

  const QByteArray log = service.log();
  const int lines = static_cast<int>(log.count("404 GET /nowhere"));
  const QByteArray summary = "before stopping: " + QByteArray::number(kRefused - lines) + " more error answers";
  QVERIFY2(lines < kRefused && log.contains(summary), log.constData());
}

QTEST_GUILESS_MAIN(HostileClientTest)
#include "hostile_client_test.moc"
