// The owner's figures as the real service gives them: every order's times kept as it leaves
// (and as undo takes a change back), the CSV of a range of days, the wait estimate in the queue
// and its stream once six orders were made ready, the board's reads from this machine, and
// metrics that promtool accepts, open here and behind the token from the shop's network.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

namespace {

// Written to the token file that the service is started with and sent back as the Bearer value, so
// both ends of the token test share one string.
const std::string kToken = "owner-figures-token-0123456789";

// The status as RawConnection parsed it, and whatever followed the header, which stays empty if
// the header never ended.
struct Reply {
  int status = 0;
  std::string body;
};

// One GET on a connection of its own from `from` (127.0.0.1 when empty), read to its end.
Reply get_from(int port, const std::string& path, const std::string& from = {},
               const std::string& extra_headers = {}) {
  RawConnection connection(port, 0, from);
  // Connection: close makes the service hang up after its answer, so the end of the body is the
  // end of the stream and no Content-Length has to be read. Each line in `extra_headers` must
  // bring its own \r\n, because the last \r\n here is the blank line that ends the header.
  connection.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                  extra_headers + "\r\n");
  connection.closed_within(10'000);
  const std::string& received = connection.received();
  // The first blank line ends the header, and + 4 skips its \r\n\r\n, so "...close\r\n\r\n{}"
  // gives the body "{}".
  const auto body = received.find("\r\n\r\n");
  return {connection.status(), body == std::string::npos ? "" : received.substr(body + 4)};
}

// The local calendar day as YYYY-MM-DD, the form the CSV takes for `from` and `to` and the figures
// give as `date`.
std::string today() { return QDate::currentDate().toString(Qt::ISODate).toStdString(); }

// The CSV's line for `number`, or empty.
QString csv_line(const std::string& csv, const QString& number) {
  // The number stands in the file as a quoted text formula with its quotes doubled, so the line
  // for P1 begins with "=""P1""", and the closing quotes and comma in the prefix keep P1 from
  // matching P10.
  for (const QString& line : QString::fromStdString(csv).split("\r\n"))
    if (line.startsWith(R"("="")" + number + R"(""",)")) return line;
  // An empty line splits into one field, so a missing order fails the caller's check for nine
  // fields before any of them is indexed.
  return {};
}

// Gives the path, or an empty string on failure, which the caller checks because QVERIFY returns
// no value and so fits only void functions. The file is closed as the function returns, so the
// token is written out before the service starts.
QString write_token_file(const QTemporaryDir& dir) {
  QFile file(dir.filePath("token"));
  if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(kToken)) < 0 ||
      !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
    return {};
  return file.fileName();
}

}  // namespace

// Qt Test runs each slot as a test, once for every row of its _data slot where there is one. Each
// run starts a service of its own on a database in a temporary directory, so no test or row sees
// another's orders.
class FiguresTest : public QObject {
  Q_OBJECT

 private slots:
  void historyKeepsHowEachOrderLeft_data();
  void historyKeepsHowEachOrderLeft();
  void historyCsvRefusesBadRanges_data();
  void historyCsvRefusesBadRanges();
  void estimateNeedsSixReadyOrders();
  void boardStateFollowsTheBoardsOwnReads();
  void figuresCountTodaysOrders();
  void figuresGiveTheRangeNowAndYesterdaysShareWithinIt();
  void ownersFiguresNeedTheTokenFromElsewhere_data();
  void ownersFiguresNeedTheTokenFromElsewhere();
  void metricsPassPromtool();
};

// Every row replays the same seven orders and looks at one of them. `ready` tells whether the
// ready time and both preparation fields are filled, `pickup` whether both pick-up fields are.
void FiguresTest::historyKeepsHowEachOrderLeft_data() {
  QTest::addColumn<QString>("number");
  QTest::addColumn<QString>("how");
  QTest::addColumn<bool>("ready");
  QTest::addColumn<bool>("pickup");

  QTest::newRow("picked up") << "P1" << "picked up" << true << true;
  QTest::newRow("removed while waiting") << "W1" << "removed while waiting" << false << false;
  // An expired order was ready and has left, but nobody fetched it, so it has a preparation time
  // and no pick-up time.
  QTest::newRow("expired") << "E1" << "expired" << true << false;
  QTest::newRow("still waiting") << "Q1" << "in queue" << false << false;
  // Undoing a ready must clear the ready time as well, while undoing a pick-up (U2 below) must
  // keep it and clear only the leaving.
  QTest::newRow("undone ready") << "U1" << "in queue" << false << false;
  QTest::newRow("undone pick-up") << "U2" << "in queue" << true << false;
  // A spreadsheet would read -A1 as a formula, were it not a text constant.
  QTest::newRow("a number like a formula") << "-A1" << "in queue" << false << false;
}

void FiguresTest::historyKeepsHowEachOrderLeft() {
  QFETCH(QString, number);
  QFETCH(QString, how);
  QFETCH(bool, ready);
  QFETCH(bool, pickup);

  QTemporaryDir dir;
  // The one second applies to each ready order, so E1 is made ready and waited for first, and the
  // others are made ready only after that.
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--ready-ttl", "1s"}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  for (const char* n : {"P1", "W1", "E1", "Q1", "U1", "U2", "-A1"}) QCOMPARE(client.add(n).status, 201);
  QCOMPARE(client.ready("E1").status, 200);
  // E1 is the only order made ready so far, so an empty done list means that it has gone.
  QTRY_VERIFY_WITH_TIMEOUT(client.queue().done.isEmpty(), 10'000);  // E1 expired
  QCOMPARE(client.ready("P1").status, 200);
  QCOMPARE(client.remove("P1").status, 200);
  QCOMPARE(client.remove("W1").status, 200);
  // Each change answers with its own number under "change", and sending that number back names the
  // change to undo. The argument is evaluated first, so undo(client.ready("U1")) makes U1 ready
  // and then takes it back.
  const auto undo = [&](const Answer& answer) {
    const auto change = nlohmann::json::parse(answer.body.toStdString())["change"].get<int>();
    return client.send("POST", "/api/v1/undo", nlohmann::json{{"change", change}}.dump(),
                       {{"Content-Type", "application/json"}});
  };
  QCOMPARE(undo(client.ready("U1")).status, 200);
  QCOMPARE(client.ready("U2").status, 200);
  // Removing a ready order counts as its pick-up. Taken back, U2 is in the queue again with its
  // ready time and without a leaving time.
  QCOMPARE(undo(client.remove("U2")).status, 200);

  // Both ends of the range are included, so the same day twice covers all of today.
  const Reply csv = get_from(service.port(), "/api/v1/history.csv?from=" + today() + "&to=" + today());
  QCOMPARE(csv.status, 200);
  QVERIFY(csv.body.starts_with("number,added,ready,left,how,preparation_s,preparation_min,pickup_s,pickup_min\r\n"));
  // Splitting at commas is enough here, as none of the test's numbers or fields holds one. The
  // order is 0 number, 1 added, 2 ready, 3 left, 4 how, 5 and 6 preparation, 7 and 8 pick-up.
  const QStringList fields = csv_line(csv.body, number).split(',');
  QCOMPARE(fields.size(), 9);
  const QString now = QString::fromStdString(today());
  QVERIFY2(fields[1].startsWith(now + "T"), qPrintable(fields[1]));
  QCOMPARE(fields[4], how);
  QCOMPARE(!fields[2].isEmpty(), ready);
  QCOMPARE(!fields[5].isEmpty(), ready);
  QCOMPARE(!fields[6].isEmpty(), ready);
  QCOMPARE(!fields[7].isEmpty(), pickup);
  QCOMPARE(!fields[8].isEmpty(), pickup);
  // Only an order still in the queue has no leaving time, so this also catches an undo that left
  // one behind.
  QCOMPARE(fields[3].isEmpty(), how == "in queue");
}

void FiguresTest::historyCsvRefusesBadRanges_data() {
  QTest::addColumn<QString>("query");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("code");  // what the staff page says it by

  // Accepted ranges leave `code` empty, since the test returns before it would compare it.
  QTest::newRow("a range of days") << "?from=2026-01-01&to=2026-03-31" << 200 << "";
  QTest::newRow("one day") << "?from=2026-02-28&to=2026-02-28" << 200 << "";
  QTest::newRow("no dates") << "" << 400 << "history-dates";
  QTest::newRow("no end") << "?from=2026-01-01" << 400 << "history-dates";
  // The shape is right but February has no 30th day, so checking the pattern alone would let it
  // through.
  QTest::newRow("not a day") << "?from=2026-02-30&to=2026-03-01" << 400 << "history-dates";
  QTest::newRow("short form") << "?from=2026-1-5&to=2026-01-06" << 400 << "history-dates";
  // Both are real days, and only their order is wrong, so this refusal has a code of its own.
  QTest::newRow("end before start") << "?from=2026-03-01&to=2026-02-01" << 400 << "history-dates-order";
  QTest::newRow("no number") << "?from=abcd-ef-gh&to=2026-02-01" << 400 << "history-dates";
}

void FiguresTest::historyCsvRefusesBadRanges() {
  QFETCH(QString, query);
  QFETCH(int, status);
  QFETCH(QString, code);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  const Reply reply = get_from(service.port(), "/api/v1/history.csv" + query.toStdString());
  QCOMPARE(reply.status, status);
  // An accepted range answers with CSV, which the JSON checks below could not read.
  if (status != 400) return;
  // With exceptions off, a body that is not JSON becomes a discarded value, for which contains()
  // is false, so the test fails at the next line instead of throwing.
  const auto refusal = nlohmann::json::parse(reply.body, nullptr, false);
  QVERIFY(refusal.contains("error"));
  QCOMPARE(QString::fromStdString(refusal.value("code", "")), code);
}

// Six orders made ready within two hours bring the estimate, in the answer and in the stream.
void FiguresTest::estimateNeedsSixReadyOrders() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  // Fetches the queue anew on each call, so every check sees the state after the latest change.
  const auto document = [&] {
    return nlohmann::json::parse(client.send("GET", "/api/v1/queue", "", {}).body.toStdString());
  };
  // R7 is never made ready, so one order is still waiting when the estimate appears.
  for (int i = 1; i <= 7; ++i) QCOMPARE(client.add("R" + std::to_string(i)).status, 201);
  for (int i = 1; i <= 5; ++i) QCOMPARE(client.ready("R" + std::to_string(i)).status, 200);
  // Five are one too few, and the key is then left out altogether, not given as null.
  QVERIFY(!document().contains("estimate"));

  QCOMPARE(client.ready("R6").status, 200);
  const auto estimate = document()["estimate"];
  QVERIFY(estimate["low"].is_number_integer());
  QVERIFY(estimate["high"].get<int>() >= estimate["low"].get<int>());
  QVERIFY(estimate["low"].get<int>() >= 0);

  // The stream stays open, so this reads until the text turns up or 5 s pass, not until the
  // connection closes as get_from does.
  RawConnection stream(service.port());
  stream.send("GET /api/v1/queue/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Matches the raw text, so it relies on compact JSON with sorted keys, where "high" comes before
  // "low".
  QVERIFY(stream.read(5000, "\"estimate\":{\"high\":"));
}

// A read counts as the board's only if it comes from this machine and also carries the
// X-Order-Board header. The test tries each condition without the other, then both together.
void FiguresTest::boardStateFollowsTheBoardsOwnReads() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  const auto state = [&] {
    return nlohmann::json::parse(get_from(service.port(), "/api/v1/board-state", "127.0.0.2").body);
  };
  // Before the board's first read its age is null, as 0 would mean that it has just read.
  QCOMPARE(state()["up_to_date"].get<bool>(), false);
  QVERIFY(state()["read_s_ago"].is_null());

  // Neither is another machine reading the queue, even one that says it is the board, nor
  // another program on this machine (a curl, a second board frozen mid-read).
  const std::string says_board = "X-Order-Board: queue\r\n";
  // The right header from the wrong address; the next line is the right address without the
  // header.
  QCOMPARE(get_from(service.port(), "/api/v1/queue", "127.0.0.2", says_board).status, 200);
  for (int i = 0; i < 3; ++i) QCOMPARE(get_from(service.port(), "/api/v1/queue").status, 200);
  QVERIFY(state()["read_s_ago"].is_null());

  const auto board_read = get_from(service.port(), "/api/v1/queue", "", says_board);
  // Nothing changes the queue after this read, so the version handed out here is still the current
  // one and the board counts as up to date.
  const std::int64_t version = nlohmann::json::parse(board_read.body)["version"];
  const auto read = state();
  QCOMPARE(read["up_to_date"].get<bool>(), true);
  QVERIFY(read["read_s_ago"].get<int>() <= 1);
  QCOMPARE(read["version_given"].get<std::int64_t>(), version);
}

void FiguresTest::figuresCountTodaysOrders() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  // Three orders arrive today, but only F1 is made ready and picked up, so the medians and the
  // share over target rest on F1 alone.
  for (const char* n : {"F1", "F2", "F3"}) QCOMPARE(client.add(n).status, 201);
  QCOMPARE(client.ready("F1").status, 200);
  QCOMPARE(client.remove("F1").status, 200);

  const auto figures = nlohmann::json::parse(get_from(service.port(), "/api/v1/figures").body);
  QCOMPARE(figures["date"].get<std::string>(), today());
  QCOMPARE(figures["target_s"].get<int>(), 600);
  QCOMPARE(figures["today"]["orders"].get<int>(), 3);
  int hours_total = 0;
  // The hours are summed, not looked up one by one, so the result does not depend on the time of
  // day the test runs at.
  for (const auto& count : figures["hours"]) hours_total += count.get<int>();
  QCOMPARE(hours_total, 3);
  // F1 was ready within moments, far below the 600 s target, so none of the ready orders is over
  // it.
  QCOMPARE(figures["today"]["share_over_target"].get<double>(), 0.0);
  QVERIFY(figures["today"]["median_pickup_s"].is_number());
  // Seven days, oldest first and today last. The first had no orders in this new database, so its
  // count is 0 while its median is null.
  QCOMPARE(figures["days"].size(), std::size_t{7});
  QCOMPARE(figures["days"].back()["date"].get<std::string>(), today());
  QCOMPARE(figures["days"].front()["orders"].get<int>(), 0);
  QVERIFY(figures["days"].front()["median_preparation_s"].is_null());
}

// A database from before the range was kept opens with its history; the ranges given since
// are kept with each order, and yesterday's share ready within theirs is counted over the
// orders that had one. The range now comes from six ready orders today.
void FiguresTest::figuresGiveTheRangeNowAndYesterdaysShareWithinIt() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("queue.sqlite3").toStdString();
  // Noon leaves room on both sides: the last order below leaves at about 12:05, so all of them
  // stay within yesterday.
  const std::int64_t noon = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0)).toMSecsSinceEpoch();
  {
    // The first start only creates the tables; the service is stopped before the file is changed
    // behind its back.
    ServiceProcess service(on_free_port(QString::fromStdString(path)));
    QVERIFY(service.start());
    QCOMPARE(service.stop(), 0);
    // The file as the version before wrote it, with one order of yesterday.
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    // Without the two range columns and with the version set back to 4, the next start has to
    // upgrade the file.
    db.exec("ALTER TABLE history DROP COLUMN low_s");
    db.exec("ALTER TABLE history DROP COLUMN high_s");
    db.exec("PRAGMA user_version=4");
    db.exec("INSERT INTO history (number, added_ms, ready_ms, left_ms, how) VALUES ('OLD', " +
            std::to_string(noon) + ", " + std::to_string(noon + 100'000) + ", " + std::to_string(noon + 200'000) +
            ", 0)");
  }
  {
    // This start does the upgrade. It is stopped again so that orders with a range can be written
    // into the new columns.
    ServiceProcess service(on_free_port(QString::fromStdString(path)));
    QVERIFY2(service.start(), service.log().constData());
    QCOMPARE(service.stop(), 0);
  }
  {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    QCOMPARE(db.execAndGet("PRAGMA user_version").getInt(), 5);
    // Three of four ready within the range they were given: 100 s in 60..120, 300 s over it.
    const std::pair<int, int> orders[] = {{100, 60}, {90, 60}, {120, 60}, {300, 60}};
    int n = 0;
    for (const auto& [took_s, low_s] : orders) {
      const std::int64_t added = noon + 1000 * ++n;
      db.exec("INSERT INTO history (number, added_ms, ready_ms, left_ms, how, low_s, high_s) VALUES ('Y" +
              std::to_string(n) + "', " + std::to_string(added) + ", " + std::to_string(added + took_s * 1000) +
              ", " + std::to_string(added + took_s * 1000 + 1000) + ", 0, " + std::to_string(low_s) + ", 120)");
    }
  }
  ServiceProcess service(on_free_port(QString::fromStdString(path)));
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  const auto figures = [&] { return nlohmann::json::parse(get_from(service.port(), "/api/v1/figures").body); };
  // The orders made ready yesterday do not count towards the range of now.
  QVERIFY(figures()["range_now"].is_null());
  // Five orders of yesterday are on file, but OLD was never given a range, so four count and three
  // of them make 3 / 4 = 0.75.
  QCOMPARE(figures()["yesterday_in_range"]["ranged"].get<int>(), 4);
  QCOMPARE(figures()["yesterday_in_range"]["share"].get<double>(), 0.75);

  for (int i = 1; i <= 7; ++i) QCOMPARE(client.add("R" + std::to_string(i)).status, 201);
  for (int i = 1; i <= 6; ++i) QCOMPARE(client.ready("R" + std::to_string(i)).status, 200);
  const auto now = figures()["range_now"];
  QVERIFY2(now.is_object() && now["high_s"].get<int>() >= now["low_s"].get<int>(), now.dump().c_str());
  // The first order added since there is a range, so the range must be stored with it. R1 was
  // added before there was one and must keep NULL.
  QCOMPARE(client.add("LATE").status, 201);
  // Stopped first, so that the file is read after the service has finished writing to it.
  QCOMPARE(service.stop(), 0);
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  QVERIFY(db.execAndGet("SELECT low_s IS NULL FROM history WHERE number = 'R1'").getInt());
  QVERIFY(db.execAndGet("SELECT low_s IS NOT NULL AND high_s >= low_s FROM history WHERE number = 'LATE'").getInt());
}

void FiguresTest::ownersFiguresNeedTheTokenFromElsewhere_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("from");
  QTest::addColumn<bool>("withToken");
  QTest::addColumn<int>("status");

  // The CSV needs valid dates, or its accepted rows would get 400 instead of 200.
  const QString csv = QString::fromStdString("/api/v1/history.csv?from=" + today() + "&to=" + today());
  for (const QString& path : {QString("/metrics"), QString("/api/v1/figures"), csv, QString("/api/v1/printer")}) {
    // Cuts off the query, so that row names stay the same from day to day.
    const QByteArray name = path.section('?', 0, 0).toUtf8();
    QTest::newRow(name + " from this machine") << path << "" << false << 200;
    QTest::newRow(name + " from the shop without the token") << path << "127.0.0.2" << false << 401;
    QTest::newRow(name + " from the shop with the token") << path << "127.0.0.2" << true << 200;
  }
  QTest::newRow("board state from the shop") << "/api/v1/board-state" << "127.0.0.3" << false << 200;
}

void FiguresTest::ownersFiguresNeedTheTokenFromElsewhere() {
  QFETCH(QString, path);
  QFETCH(QString, from);
  QFETCH(bool, withToken);
  QFETCH(int, status);
  QTemporaryDir dir;
  const QString token_file = write_token_file(dir);
  QVERIFY(!token_file.isEmpty());
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--token-file", token_file}));
  QVERIFY(service.start());
  const Reply reply = get_from(service.port(), path.toStdString(), from.toStdString(),
                               withToken ? "Authorization: Bearer " + kToken + "\r\n" : "");
  QCOMPARE(reply.status, status);
}

void FiguresTest::metricsPassPromtool() {
  const QString promtool = QStandardPaths::findExecutable("promtool");
  if (promtool.isEmpty()) QFAIL("promtool is missing: run scripts/install-deps.sh tests");
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  // One ready order, one refused path and one read as the board give the metrics below something
  // to count.
  QCOMPARE(client.add("M1").status, 201);
  QCOMPARE(client.ready("M1").status, 200);
  QCOMPARE(client.send("GET", "/nowhere", "", {}).status, 404);
  QCOMPARE(get_from(service.port(), "/api/v1/queue", "", "X-Order-Board: queue\r\n").status, 200);

  const Reply metrics = get_from(service.port(), "/metrics");
  QCOMPARE(metrics.status, 200);
  // The newline belongs to the match: without it, "count 1" would also be found in "count 10".
  for (const char* line : {"queue_orders{state=\"ready\"} 1\n", "queue_preparation_seconds_count 1\n",
                           "queue_refusals_total{kind=\"error_answer\"} 1\n"})
    QVERIFY2(metrics.body.find(line) != std::string::npos, line);
  // These two values differ from run to run, so the test only rules out a plain 0.
  QVERIFY(metrics.body.find("queue_board_last_read_timestamp_seconds 0\n") == std::string::npos);
  QVERIFY(metrics.body.find("queue_database_bytes 0\n") == std::string::npos);

  QProcess check;
  check.start(promtool, {"check", "metrics"});
  QVERIFY(check.waitForStarted());
  check.write(QByteArray::fromStdString(metrics.body));
  // promtool reads its input to the end, so without this it would wait for more until the time
  // below ran out.
  check.closeWriteChannel();
  QVERIFY(check.waitForFinished(30'000));
  QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
}

QTEST_GUILESS_MAIN(FiguresTest)
#include "figures_test.moc"
