// GET /api/v1/queue/events: the whole queue at once, then after every change in order; a
// bounded number of subscribers, with places kept for the board's address; a reader that
// falls behind or stops taking anything in is dropped, not buffered.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class EventStreamTest : public QObject {
  Q_OBJECT

 private slots:
  void firstTheQueueThenEveryChangeInOrder();
  void subscribersAreBounded_data();
  void subscribersAreBounded();
  void subscribersCountTowardTheirAddress();
  void stalledSubscriberIsDropped();
  void subscriberWithAClosedWindowIsDropped();
};

namespace {

constexpr int kWaitMs = 5000;

// One subscriber, reading events as they come.
class Subscriber {
 public:
  explicit Subscriber(int port, int receive_buffer = 0, const std::string& from = {})
      : connection_(port, receive_buffer, from) {
    connection_.send("GET /api/v1/queue/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  int status() { return connection_.read(kWaitMs, "\r\n\r\n"), connection_.status(); }
  std::string header() {
    const std::string& all = connection_.received();
    return all.substr(0, all.find("\r\n\r\n"));
  }
  // The data of every event that has come so far; comments are left out.
  std::vector<std::string> events(int wait_ms = 0) {
    connection_.read(wait_ms);
    const std::string& all = connection_.received();
    std::vector<std::string> result;
    auto at = all.find("\r\n\r\n");
    for (at = at == std::string::npos ? at : at + 4; at < all.size();) {
      const auto end = all.find("\n\n", at);
      if (end == std::string::npos) break;
      const std::string event = all.substr(at, end - at);
      if (event.starts_with("data: ")) result.push_back(event.substr(6));
      at = end + 2;
    }
    return result;
  }
  // Waits until `count` events have come.
  std::vector<std::string> wait_for(std::size_t count) {
    for (int waited = 0; events().size() < count && waited < kWaitMs; waited += 10)
      connection_.read(10);
    return events();
  }
  RawConnection& connection() { return connection_; }

 private:
  RawConnection connection_;
};

// Long numbers make large events.
std::string long_number(int i) {
  char number[16];
  std::snprintf(number, sizeof number, "LONG-%07d", i);
  return number;
}

// The queue as the stream sends it: GET /api/v1/queue's document with the board's settings.
std::string queue_text(QueueClient& client) {
  std::string document = client.send("GET", "/api/v1/queue", "", {}).body.toStdString();
  document.pop_back();
  return document + ",\"settings\":" + client.send("GET", "/api/v1/settings", "", {}).body.toStdString() + "}";
}

}  // namespace

void EventStreamTest::firstTheQueueThenEveryChangeInOrder() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  QCOMPARE(client.add("A1").status, 201);

  Subscriber subscriber(service.port());
  QCOMPARE(subscriber.status(), 200);
  QVERIFY2(subscriber.header().find("Content-Type: text/event-stream") != std::string::npos &&
               subscriber.header().find("Cache-Control: no-store") != std::string::npos,
           subscriber.header().c_str());
  std::vector<std::string> expected{queue_text(client)};
  QCOMPARE(subscriber.wait_for(1), expected);

  // Each acknowledged change is an event holding the queue as that change left it.
  const std::vector<std::pair<const char*, int>> changes{{"add B2", 201}, {"ready A1", 200},
                                                         {"remove A1", 200}, {"add C3", 201}};
  for (const auto& [change, status] : changes) {
    const std::string number = std::string(change).substr(std::string(change).find(' ') + 1);
    const Answer answer = std::string(change).starts_with("add")     ? client.add(number)
                          : std::string(change).starts_with("ready") ? client.ready(number)
                                                                     : client.remove(number);
    QCOMPARE(answer.status, status);
    expected.push_back(queue_text(client));
  }
  // A refused change is no change.
  QCOMPARE(client.add("B2").status, 409);
  QCOMPARE(subscriber.wait_for(expected.size()), expected);
  QCOMPARE(subscriber.events(300).size(), expected.size());
}

void EventStreamTest::subscribersAreBounded_data() {
  QTest::addColumn<QStringList>("from");  // taken in turn
  QTest::addColumn<int>("places");
  QTest::newRow("the board's address") << QStringList{"127.0.0.1"} << 64;
  QTest::newRow("other addresses") << QStringList{"127.0.0.2", "127.0.0.3"} << 48;
}

void EventStreamTest::subscribersAreBounded() {
  QFETCH(QStringList, from);
  QFETCH(int, places);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  const auto address = [&from](int i) { return from[i % from.size()].toStdString(); };

  std::vector<std::unique_ptr<Subscriber>> subscribers;
  for (int i = 0; i < places; ++i) {
    subscribers.push_back(std::make_unique<Subscriber>(service.port(), 0, address(i)));
    QCOMPARE(subscribers.back()->status(), 200);
  }
  Subscriber one_too_many(service.port(), 0, address(0));
  QCOMPARE(one_too_many.status(), 503);
  QVERIFY2(one_too_many.header().find("Retry-After: ") != std::string::npos,
           one_too_many.header().c_str());
  QVERIFY(one_too_many.connection().closed_within(kWaitMs));
  // The rest is the board's.
  std::unique_ptr<Subscriber> board;
  if (places < 64) {
    board = std::make_unique<Subscriber>(service.port());
    QCOMPARE(board->status(), 200);
  }

  // All of them hear of a change; one that hangs up makes room for the next.
  QCOMPARE(client.add("A1").status, 201);
  for (auto& subscriber : subscribers) QCOMPARE(subscriber->wait_for(2).size(), std::size_t{2});
  subscribers.pop_back();
  std::unique_ptr<Subscriber> next;
  for (int tries = 0; tries < 50; ++tries) {
    next = std::make_unique<Subscriber>(service.port(), 0, address(0));
    if (next->status() == 200) break;
    QTest::qWait(20);  // the hang-up is noticed a moment later
  }
  QCOMPARE(next->status(), 200);
  QCOMPARE(next->wait_for(1), std::vector<std::string>{queue_text(client)});
}

void EventStreamTest::subscribersCountTowardTheirAddress() {
  constexpr int kPerAddress = 32;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());

  std::vector<std::unique_ptr<Subscriber>> subscribers;
  for (int i = 0; i < kPerAddress; ++i) {
    subscribers.push_back(std::make_unique<Subscriber>(service.port(), 0, "127.0.0.2"));
    QCOMPARE(subscribers.back()->status(), 200);
  }
  QCOMPARE(get_queue_from(service.port(), "127.0.0.2")->status(), 503);
  QCOMPARE(get_queue_from(service.port(), "127.0.0.3")->status(), 200);
}

void EventStreamTest::stalledSubscriberIsDropped() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());

  Subscriber reader(service.port());
  Subscriber stalled(service.port(), /*receive_buffer=*/4096);
  QCOMPARE(reader.status(), 200);
  QCOMPARE(stalled.status(), 200);

  // The stalled one reads nothing more from here on.
  constexpr int kMaxChanges = 1000;
  int changes = 0;
  while (changes < kMaxChanges && !service.log().contains("does not keep up")) {
    QCOMPARE(client.add(long_number(changes)).status, 201);
    ++changes;
    reader.events();  // keeps up
  }
  QVERIFY2(changes < kMaxChanges, "the stalled subscriber was never dropped");
  QVERIFY(stalled.connection().closed_within(kWaitMs));

  const auto events = reader.wait_for(changes + 1);
  QCOMPARE(events.size(), std::size_t(changes + 1));
  QCOMPARE(events.back(), queue_text(client));
  QVERIFY(reader.connection().read(0));  // still subscribed
}

void EventStreamTest::subscriberWithAClosedWindowIsDropped() {
  QTemporaryDir dir;
  ServiceProcess service(
      on_free_port(dir.filePath("queue.sqlite3"), {"--keep-alive", "300ms"}));
  QVERIFY(service.start());
  QueueClient client(service.port());

  Subscriber reader(service.port());
  Subscriber stalled(service.port(), /*receive_buffer=*/4096);
  QCOMPARE(reader.status(), 200);
  QCOMPARE(stalled.status(), 200);

  // About 20 kB of events: they fill the stalled one's window but fit in the service's
  // buffers, so its writes never wait and its queue never overflows.
  constexpr int kChanges = 50;
  for (int i = 0; i < kChanges; ++i) {
    QCOMPARE(client.add(long_number(i)).status, 201);
    reader.events();
  }
  // Without reading: a read would open its window again.
  QTRY_VERIFY_WITH_TIMEOUT(service.log().contains("dropped an event-stream subscriber that stopped reading"),
                           kWaitMs);
  QVERIFY(!service.log().contains("does not keep up"));

  // The reader, as idle as the stalled one but taking everything in, stays.
  QTest::qWait(1000);
  QCOMPARE(reader.wait_for(kChanges + 1).size(), std::size_t(kChanges + 1));
  QVERIFY(reader.connection().read(0));
  QCOMPARE(service.log().count("stopped reading"), 1);
}

QTEST_GUILESS_MAIN(EventStreamTest)
#include "event_stream_test.moc"
