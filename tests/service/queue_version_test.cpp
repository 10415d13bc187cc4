// The queue's "version": in every document served, GET and stream alike; one step for every
// change, a ready order leaving by itself included (each undo row of undo_test checks the
// steps of changes and undos); never lower after a restart, not even on a new or restored
// database.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

class QueueVersionTest : public QObject {
  Q_OBJECT

 private slots:
  void readyOrderLeavingByItselfIsAChangeInGetAndStream();
  void neverLowerAfterARestart_data();
  void neverLowerAfterARestart();
};

namespace {

constexpr int kWaitMs = 5000;

// The versions of the events a subscriber has received so far, in order.
std::vector<std::int64_t> event_versions(const std::string& received) {
  std::vector<std::int64_t> versions;
  for (auto at = received.find("\ndata: "); at != std::string::npos; at = received.find("\ndata: ", at + 1)) {
    const auto end = received.find('\n', at + 7);
    if (end == std::string::npos) break;
    const auto event = nlohmann::json::parse(received.substr(at + 7, end - at - 7), nullptr, false);
    versions.push_back(event.value("version", std::int64_t{-1}));
  }
  return versions;
}

// The database and its log, if there is one, moved or copied from one name to another.
bool carry(const QString& from, const QString& to, bool move) {
  for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
    if (!QFile::exists(from + suffix)) continue;
    QFile::remove(to + suffix);
    if (!(move ? QFile::rename(from + suffix, to + suffix) : QFile::copy(from + suffix, to + suffix)))
      return false;
  }
  return true;
}

}  // namespace

Q_DECLARE_METATYPE(Queue)

void QueueVersionTest::readyOrderLeavingByItselfIsAChangeInGetAndStream() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "700ms"}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  RawConnection subscriber(service.port());
  subscriber.send("GET /api/v1/queue/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const auto events_within = [&subscriber](std::size_t count) {
    for (int waited = 0; event_versions(subscriber.received()).size() < count && waited < kWaitMs; waited += 20)
      subscriber.read(20);
    return event_versions(subscriber.received());
  };
  QCOMPARE(events_within(1).size(), std::size_t{1});
  const std::int64_t start = client.version();
  QVERIFY(start > 0);

  QCOMPARE(client.add("A1").status, 201);
  QCOMPARE(client.ready("A1").status, 200);
  QCOMPARE(client.version(), start + 2);

  // A read after its time is what makes it leave: a GET never serves a queue that differs
  // from the one its version names.
  QTRY_COMPARE_WITH_TIMEOUT(client.queue(), (Queue{{}, {}}), kWaitMs);
  QCOMPARE(client.version(), start + 3);
  QCOMPARE(client.version(), start + 3);

  // The stream: the queue as it was on subscribing, then each change with its version.
  QCOMPARE(events_within(4), (std::vector<std::int64_t>{start, start + 1, start + 2, start + 3}));
}

void QueueVersionTest::neverLowerAfterARestart_data() {
  QTest::addColumn<QString>("then");
  QTest::addColumn<Queue>("queue");
  QTest::newRow("the same file") << "same" << Queue{{"A1"}, {"B2"}};
  QTest::newRow("a new file, the old one moved aside") << "new" << Queue{};
  QTest::newRow("a copy restored from before the last changes") << "restored" << Queue{{"A1"}, {}};
}

void QueueVersionTest::neverLowerAfterARestart() {
  QFETCH(QString, then);
  QFETCH(Queue, queue);
  QTemporaryDir dir;
  const QString db = dir.filePath("queue.sqlite3");
  const QStringList arguments = on_free_port(db, {"--ready-ttl", "0"});
  {
    ServiceProcess service(arguments);
    QVERIFY(service.start());
    QCOMPARE(QueueClient(service.port()).add("A1").status, 201);
    QCOMPARE(service.stop(), 0);
  }
  QVERIFY(carry(db, dir.filePath("backup.sqlite3"), false));
  std::int64_t served = 0;
  {
    ServiceProcess service(arguments);
    QVERIFY(service.start());
    QueueClient client(service.port());
    QCOMPARE(client.add("B2").status, 201);
    QCOMPARE(client.ready("B2").status, 200);
    served = client.version();
    QCOMPARE(service.stop(), 0);
  }
  if (then == "new") QVERIFY(carry(db, dir.filePath("damaged.sqlite3"), true));
  if (then == "restored") QVERIFY(carry(dir.filePath("backup.sqlite3"), db, false));

  ServiceProcess service(arguments);
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  QCOMPARE(client.queue(), queue);
  QVERIFY2(client.version() >= served, qPrintable(QString("%1 < %2").arg(client.version()).arg(served)));
  QCOMPARE(client.add("C3").status, 201);
  QVERIFY(client.version() > served);
}

QTEST_GUILESS_MAIN(QueueVersionTest)
#include "queue_version_test.moc"
