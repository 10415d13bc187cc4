// Ready orders leave by themselves after --ready-ttl, counted from when they became ready;
// with 0 they stay until picked up.

#include "queue_client.h"
#include "service_process.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

class ExpiryTest : public QObject {
  Q_OBJECT

 private slots:
  void readyOrdersLeaveAfterTheirTime();
  void zeroKeepsReadyOrders();
};

namespace {

constexpr auto kTtl = std::chrono::milliseconds(1000);

}  // namespace

void ExpiryTest::readyOrdersLeaveAfterTheirTime() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "1s"}));
  QVERIFY(service.start());
  QueueClient client(service.port());

  QCOMPARE(client.add("OLD").status, 201);
  // Waiting longer than the time to live must not count: the clock starts when it is ready.
  std::this_thread::sleep_for(kTtl + std::chrono::milliseconds(200));
  QCOMPARE(client.queue(), (Queue{{"OLD"}, {}}));
  QElapsedTimer since_ready;
  since_ready.start();
  QCOMPARE(client.ready("OLD").status, 200);
  QCOMPARE(client.add("NEW").status, 201);
  QCOMPARE(client.queue(), (Queue{{"NEW"}, {"OLD"}}));

  QTRY_COMPARE_WITH_TIMEOUT(client.queue(), (Queue{{"NEW"}, {}}), 5000);
  QVERIFY2(since_ready.elapsed() >= kTtl.count() - 50, "left before its time");

  // Gone for every purpose: it cannot be readied or removed, and its number is free again.
  QCOMPARE(client.ready("OLD").status, 404);
  QCOMPARE(client.remove("OLD").status, 404);
  QCOMPARE(client.add("OLD").status, 201);
  QCOMPARE(client.queue(), (Queue{{"NEW", "OLD"}, {}}));
}

void ExpiryTest::zeroKeepsReadyOrders() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "0"}));
  QVERIFY(service.start());
  QueueClient client(service.port());

  QCOMPARE(client.add("A1").status, 201);
  QCOMPARE(client.ready("A1").status, 200);
  std::this_thread::sleep_for(kTtl + std::chrono::milliseconds(500));
  QCOMPARE(client.add("B2").status, 201);  // a change is when expired orders are dropped
  QCOMPARE(client.queue(), (Queue{{"B2"}, {"A1"}}));
}

QTEST_GUILESS_MAIN(ExpiryTest)
#include "expiry_test.moc"
