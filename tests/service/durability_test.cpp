// Answered changes survive: a clean restart, and a SIGKILL in the middle of a stream of
// changes, where everything answered with success must be there afterwards.

#include "queue_client.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

class DurabilityTest : public QObject {
  Q_OBJECT

 private slots:
  void restartKeepsQueueAndOrder();
  void killMidStreamLosesNoAnsweredChange();
};

namespace {

enum class Op { Add, Ready, Remove };

struct Change {
  Op op;
  std::string number;
};

// Adds, readies and removes enough orders for `count` changes, so that the queue at any
// point holds orders in both lists.
std::vector<Change> change_stream(std::size_t count) {
  std::vector<Change> changes;
  for (int i = 0; changes.size() < count; ++i) {
    const std::string number = "K" + std::to_string(i);
    changes.push_back({Op::Add, number});
    if (i % 2 == 0) changes.push_back({Op::Ready, number});
    if (i % 4 == 0) changes.push_back({Op::Remove, "K" + std::to_string(i / 2)});
  }
  changes.resize(count);
  return changes;
}

// The queue as the service must hold it after `change`.
void apply(Queue& queue, const Change& change) {
  const QString number = QString::fromStdString(change.number);
  switch (change.op) {
    case Op::Add: queue.wait << number; break;
    case Op::Ready:
      queue.wait.removeOne(number);
      queue.done << number;
      break;
    case Op::Remove:
      queue.wait.removeOne(number);
      queue.done.removeOne(number);
      break;
  }
}

int expected_status(Op op) { return op == Op::Add ? 201 : 200; }

Answer send(QueueClient& client, const Change& change) {
  switch (change.op) {
    case Op::Add: return client.add(change.number);
    case Op::Ready: return client.ready(change.number);
    case Op::Remove: return client.remove(change.number);
  }
  return {};
}

}  // namespace

void DurabilityTest::restartKeepsQueueAndOrder() {
  QTemporaryDir dir;
  const QStringList arguments = on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "0"});
  const Queue expected{{"B2", "D4"}, {"C3", "A1"}};
  {
    ServiceProcess service(arguments);
    QVERIFY(service.start());
    QueueClient client(service.port());
    for (const char* number : {"A1", "B2", "C3", "D4", "E5"}) QCOMPARE(client.add(number).status, 201);
    QCOMPARE(client.ready("C3").status, 200);
    QCOMPARE(client.ready("A1").status, 200);
    QCOMPARE(client.remove("E5").status, 200);
    QCOMPARE(client.queue(), expected);
    QCOMPARE(service.stop(), 0);
  }
  ServiceProcess service(arguments);
  QVERIFY(service.start());
  QueueClient client(service.port());
  QCOMPARE(client.queue(), expected);
  // New arrivals and newly ready orders still go to the end after a restart.
  QCOMPARE(client.add("F6").status, 201);
  QCOMPARE(client.ready("B2").status, 200);
  QCOMPARE(client.queue(), (Queue{{"D4", "F6"}, {"C3", "A1", "B2"}}));
}

void DurabilityTest::killMidStreamLosesNoAnsweredChange() {
  QTemporaryDir dir;
  const QStringList arguments = on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "0"});
  const std::vector<Change> changes = change_stream(1000);

  ServiceProcess service(arguments);
  QVERIFY(service.start());
  std::atomic<std::size_t> answered{0};
  // Kills while the stream is running, at a point the stream does not choose.
  std::thread killer([&answered, pid = service.pid()] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < 400 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  });

  Queue acknowledged;
  std::optional<Change> unanswered;
  QueueClient client(service.port());
  for (const Change& change : changes) {
    const Answer answer = send(client, change);
    if (answer.status == 0) {
      unanswered = change;
      break;
    }
    QCOMPARE(answer.status, expected_status(change.op));
    apply(acknowledged, change);
    ++answered;
  }
  killer.join();
  service.kill();
  QVERIFY2(unanswered, "the service answered all changes before it was killed");
  QVERIFY(answered >= 400 && answered < changes.size());

  ServiceProcess restarted(arguments);
  QVERIFY2(restarted.start(), restarted.log().constData());
  const Queue recovered = QueueClient(restarted.port()).queue();
  // The change in flight at the kill may or may not have been made; nothing else may differ.
  Queue with_unanswered = acknowledged;
  apply(with_unanswered, *unanswered);
  if (recovered != with_unanswered) QCOMPARE(recovered, acknowledged);
}

QTEST_GUILESS_MAIN(DurabilityTest)
#include "durability_test.moc"
