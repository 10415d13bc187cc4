// Eight clients making 500 changes each at once end in exactly the queue that their
// answers describe: no lost update, no duplicate, no order mixed up.

#include "queue_client.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

class ConcurrencyTest : public QObject {
  Q_OBJECT

 private slots:
  void eightClientsEndInAConsistentQueue();
};

namespace {

constexpr int kClients = 8;
constexpr int kRounds = 125;  // four changes each: 500 per client

QString own(int client, int round) { return QString("C%1-%2").arg(client).arg(round); }
QString extra(int client, int round) { return QString("C%1x%2").arg(client).arg(round); }
QString shared(int round) { return QString("S%1").arg(round); }
// Rounds whose own order stays ready and that add one more to wait; the others remove theirs.
// Few enough to stay far below the queue's limit of 1000 orders.
bool keeps(int round) { return round % 4 == 0; }

// Whether `sub` appears within `list` in this order (other entries may come between).
bool in_order(const QStringList& list, const QStringList& sub) {
  qsizetype at = 0;
  for (const QString& entry : list) {
    if (at < sub.size() && entry == sub[at]) ++at;
  }
  return at == sub.size();
}

}  // namespace

void ConcurrencyTest::eightClientsEndInAConsistentQueue() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "0"}));
  QVERIFY(service.start());

  std::array<std::atomic<int>, kRounds> shared_added{};
  std::mutex failures_mutex;
  QStringList failures;
  auto expect = [&](const Answer& answer, std::initializer_list<int> statuses, const QString& what) {
    if (std::find(statuses.begin(), statuses.end(), answer.status) != statuses.end()) return;
    std::lock_guard lock(failures_mutex);
    failures << QString("%1: %2 %3").arg(what).arg(answer.status).arg(answer.body);
  };

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      QueueClient client(service.port());
      for (int round = 0; round < kRounds; ++round) {
        const std::string mine = own(c, round).toStdString();
        expect(client.add(mine), {201}, "add " + own(c, round));
        // Every client races for the same number: exactly one may win.
        const Answer race = client.add(shared(round).toStdString());
        expect(race, {201, 409}, "add " + shared(round));
        if (race.status == 201) ++shared_added[round];
        expect(client.ready(mine), {200}, "ready " + own(c, round));
        if (keeps(round)) expect(client.add(extra(c, round).toStdString()), {201}, "add " + extra(c, round));
        else expect(client.remove(mine), {200}, "remove " + own(c, round));
      }
    });
  }
  for (auto& client : clients) client.join();
  QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 5).join("\n")));
  for (int round = 0; round < kRounds; ++round) QCOMPARE(shared_added[round].load(), 1);

  bool ok = false;
  const Queue queue = QueueClient(service.port()).queue(&ok);
  QVERIFY(ok);
  QStringList shared_numbers;
  for (int round = 0; round < kRounds; ++round) shared_numbers << shared(round);
  QStringList expected_wait = shared_numbers;
  QStringList expected_done;
  for (int c = 0; c < kClients; ++c) {
    QStringList client_done, client_extra;
    for (int round = 0; round < kRounds; ++round) {
      if (!keeps(round)) continue;
      client_done << own(c, round);
      client_extra << extra(c, round);
    }
    // Each client worked in order, so its own orders must show in that order.
    QVERIFY(in_order(queue.done, client_done));
    QVERIFY(in_order(queue.wait, client_extra));
    expected_wait << client_extra;
    expected_done << client_done;
  }
  // A shared number was only added after every client had tried the one before it.
  QVERIFY(in_order(queue.wait, shared_numbers));
  QStringList wait = queue.wait, done = queue.done;
  wait.sort();
  done.sort();
  expected_wait.sort();
  expected_done.sort();
  QCOMPARE(wait, expected_wait);
  QCOMPARE(done, expected_done);
}

QTEST_GUILESS_MAIN(ConcurrencyTest)
#include "concurrency_test.moc"
