// Tills print through the tap to a fake kitchen printer, all on loopback (tills on 127.0.0.4
// and up, the printer on 127.0.0.3). The printer gets every job byte for byte and its answers
// reach the till; each ticket's number is added once. With the printer off, the tap answers
// for it and spools, across a kill -9, and delivers when it is back; a jammed printer holds no
// till up, and gets every job whole and in order once it is cleared. Bad input, slow tills and
// floods of them neither block the tap nor add an order that was not printed.

#include "encoded_tickets.h"
#include "fake_printer.h"
#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

class PrinterTapTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void passesJobsThroughAndAddsTheirNumbers();
  void readsTicketsWithoutAPrinter();
  void spoolsWhilePrinterIsOffAcrossKill();
  void fourTillsAtOnce();
  void badInput_data();
  void badInput();
  void fullSpoolRefusesWithALogLine();
  void printerStates_data();
  void printerStates();
  void tillTimeouts_data();
  void tillTimeouts();
  void aFloodFromOneMachineTurnsNoTillAway();

 private:
  QMap<QString, QByteArray> tickets_;
};

namespace {

constexpr int kWaitMs = 20'000;
const std::string kStatusRequest("\x10\x04\x01", 3);

std::string bytes_of(const QByteArray& bytes) { return bytes.toStdString(); }

// Limits short enough that no test waits the real ones out: a silent till's job ends after a
// second, a job must have arrived within five, the spool retries the printer five times a
// second, and a printer that takes nothing for two is stuck.
const QStringList kShortLimits{"--printer-idle", "1s", "--printer-job", "5s", "--printer-retry", "200ms",
                               "--printer-stuck", "2s"};

// The service with its tap on a free port, passing jobs on to `printer` when there is one.
class TapService {
 public:
  TapService(const QTemporaryDir& dir, const FakePrinter* printer, const QStringList& limits = kShortLimits)
      : service_(on_free_port(dir.filePath("queue.sqlite3"),
                              QStringList{"--printer-listen", "127.0.0.1:0"} + limits +
                                  (printer ? QStringList{"--printer-forward",
                                                         QString::fromStdString(printer->address())}
                                           : QStringList{}))) {}
  TapService(const QTemporaryDir& dir, const FakePrinter& printer, const QStringList& limits = kShortLimits)
      : TapService(dir, &printer, limits) {}

  bool start() {
    if (!service_.start()) return false;
    static const QRegularExpression tap(R"(tills print to [^ ]*:(\d+),)");
    const auto match = tap.match(QString::fromUtf8(service_.log()));
    tap_port_ = match.hasMatch() ? match.captured(1).toInt() : 0;
    return tap_port_ > 0;
  }
  ServiceProcess& process() { return service_; }
  int tap_port() const { return tap_port_; }
  int port() const { return service_.port(); }

  nlohmann::json printer_state() {
    const Answer answer = QueueClient(port()).send("GET", "/api/v1/printer", "", {});
    return nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
  }

 private:
  ServiceProcess service_;
  int tap_port_ = 0;
};

// One job from a till at `from`, to its end; the till's connection must then be closed.
bool print(int tap_port, const std::string& job, const std::string& from) {
  RawConnection till(tap_port, 0, from);
  if (!till.send(job)) return false;
  till.finish_sending();
  return till.closed_within(kWaitMs);
}

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// A raster image of `rows` rows of 1,000 bytes, whose data holds a ticket of its own, then
// `text` printed below it.
std::string image_job(std::size_t rows, const std::string& text) {
  std::string job("\x1b@\x1dv0\x00\xe8\x03", 8);
  job += static_cast<char>(rows & 0xff);
  job += static_cast<char>(rows >> 8);
  std::string data = noise(rows * 1000, 5);
  data.replace(1000, 12, "Order #666\n\x1d");
  return job + data + text + std::string("\x1dV\x00", 3);
}

QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

std::vector<std::string> sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace

void PrinterTapTest::initTestCase() {
  QString error;
  tickets_ = encoded_tickets(&error);
  QVERIFY2(!tickets_.isEmpty(), qPrintable(error));
}

void PrinterTapTest::passesJobsThroughAndAddsTheirNumbers() {
  QTemporaryDir dir;
  FakePrinter printer;
  QVERIFY(printer.start());
  TapService service(dir, printer);
  QVERIFY(service.start());
  QueueClient client(service.port());

  // Like many tills, this one asks for the printer's status first and waits for the answer.
  RawConnection till(service.tap_port(), 0, "127.0.0.4");
  QVERIFY(till.send(kStatusRequest));
  QVERIFY(till.read(kWaitMs, std::string(1, FakePrinter::kOwnAnswer)));
  QCOMPARE(till.received(), std::string(1, FakePrinter::kOwnAnswer));
  // It asks again after the ticket, says it has sent all, and waits for that answer too.
  const std::string plain = bytes_of(tickets_["plain"]);
  QVERIFY(till.send(plain + kStatusRequest));
  till.finish_sending();
  QVERIFY(till.closed_within(kWaitMs));
  QCOMPARE(till.received(), std::string(2, FakePrinter::kOwnAnswer));
  QVERIFY(printer.wait_for_jobs(1, kWaitMs));
  QCOMPARE(printer.jobs().at(0), kStatusRequest + plain + kStatusRequest);
  QTRY_COMPARE_WITH_TIMEOUT(client.queue().wait, QStringList{"417"}, kWaitMs);

  // A reprint and a ticket without a number are printed, and add nothing.
  const std::string no_number = bytes_of(tickets_["no_number"]);
  QVERIFY(print(service.tap_port(), plain, "127.0.0.5"));
  QVERIFY(print(service.tap_port(), no_number, "127.0.0.5"));
  QVERIFY(printer.wait_for_jobs(3, kWaitMs));
  QCOMPARE(printer.jobs().at(1), plain);
  QCOMPARE(printer.jobs().at(2), no_number);
  QTRY_VERIFY_WITH_TIMEOUT(service.process().log().contains("has no order number: Table 4 Soup x1\n"), kWaitMs);
  QCOMPARE(service.process().log().count("has no order number"), 1);
  QCOMPARE(client.queue().wait, QStringList{"417"});
  // Each job is kept until the printer hangs up, which it does after the test has its bytes.
  QTRY_COMPARE_WITH_TIMEOUT(service.printer_state().value("waiting", -1), 0, kWaitMs);
  const auto state = service.printer_state();
  QCOMPARE(state.value("printer", ""), std::string("reachable"));
  QCOMPARE(state["unnumbered"].value("text", ""), std::string("Table 4 Soup x1"));
}

void PrinterTapTest::readsTicketsWithoutAPrinter() {
  QTemporaryDir dir;
  TapService service(dir, nullptr);
  QVERIFY(service.start());
  RawConnection till(service.tap_port(), 0, "127.0.0.4");
  QVERIFY(till.send(kStatusRequest));
  QVERIFY(till.read(kWaitMs, "\x16"));
  QVERIFY(till.send(bytes_of(tickets_["cp1251"])));
  till.finish_sending();
  QVERIFY(till.closed_within(kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(QueueClient(service.port()).queue().wait, QStringList{"77"}, kWaitMs);
  QCOMPARE(service.printer_state().value("printer", ""), std::string("none"));
  QCOMPARE(service.printer_state().value("waiting", -1), 0);
  QVERIFY(QDir(dir.filePath("queue.printer-spool")).isEmpty());
}

void PrinterTapTest::spoolsWhilePrinterIsOffAcrossKill() {
  QTemporaryDir dir;
  FakePrinter printer;  // off
  auto service = std::make_unique<TapService>(dir, printer);
  QVERIFY(service->start());

  // The tap answers for the printer: online, with paper.
  RawConnection till(service->tap_port(), 0, "127.0.0.4");
  QVERIFY(till.send(kStatusRequest));
  QVERIFY(till.read(kWaitMs, "\x16"));
  QCOMPARE(till.received(), std::string("\x16"));
  const std::string cyrillic = bytes_of(tickets_["cp866"]);
  QVERIFY(till.send(cyrillic));
  till.finish_sending();
  QVERIFY(till.closed_within(kWaitMs));
  const std::string styled = bytes_of(tickets_["styled"]);
  QVERIFY(print(service->tap_port(), styled, "127.0.0.5"));

  QTRY_COMPARE_WITH_TIMEOUT(QueueClient(service->port()).queue().wait, (QStringList{"318", "52"}), kWaitMs);
  const auto state = service->printer_state();
  QCOMPARE(state.value("printer", ""), std::string("unreachable"));
  QCOMPARE(state.value("waiting", -1), 2);

  // Both jobs were acknowledged by closing the connection: a kill -9 loses neither.
  service->process().kill();
  service = std::make_unique<TapService>(dir, printer);
  QVERIFY(service->start());
  QVERIFY(printer.start());
  QVERIFY(printer.wait_for_jobs(2, kWaitMs));
  QCOMPARE(printer.jobs(), (std::vector<std::string>{kStatusRequest + cyrillic, styled}));
  QTRY_COMPARE_WITH_TIMEOUT(service->printer_state().value("waiting", -1), 0, kWaitMs);
  QCOMPARE(service->printer_state().value("printer", ""), std::string("reachable"));
  QCOMPARE(QueueClient(service->port()).queue().wait, (QStringList{"318", "52"}));
}

void PrinterTapTest::fourTillsAtOnce() {
  QTemporaryDir dir;
  FakePrinter printer;
  QVERIFY(printer.start());
  TapService service(dir, printer);
  QVERIFY(service.start());

  // The encoded ticket, with the number of each order in place of 417.
  const std::string plain = bytes_of(tickets_["plain"]);
  const auto at = plain.find("417");
  QVERIFY(at != std::string::npos);
  std::vector<std::string> jobs;
  QStringList numbers;
  for (int number = 100; number < 200; ++number) {
    jobs.push_back(std::string(plain).replace(at, 3, std::to_string(number)));
    numbers << QString::number(number);
  }
  std::vector<std::thread> tills;
  tills.reserve(4);
  std::atomic<int> printed{0};
  for (int till = 0; till < 4; ++till)
    tills.emplace_back([&, till] {
      const std::string from = "127.0.0." + std::to_string(10 + till);
      for (auto i = static_cast<std::size_t>(till); i < jobs.size(); i += 4)
        if (print(service.tap_port(), jobs[i], from)) ++printed;
    });
  for (auto& till : tills) till.join();
  QCOMPARE(printed.load(), 100);

  QVERIFY(printer.wait_for_jobs(100, kWaitMs));
  QCOMPARE(sorted(printer.jobs()), sorted(jobs));
  QTRY_COMPARE_WITH_TIMEOUT(sorted(QueueClient(service.port()).queue().wait), numbers, kWaitMs);
}

void PrinterTapTest::badInput_data() {
  QTest::addColumn<QByteArray>("job");  // empty: a till that connects and sends nothing
  QTest::addColumn<QStringList>("orders");  // besides the good ticket's 417
  const auto job = [](const std::string& bytes) { return QByteArray(bytes.data(), qsizetype(bytes.size())); };

  QTest::newRow("garbage") << job(noise(std::size_t{256} * 1024, 1)) << QStringList{};
  QTest::newRow("a command cut off") << job(std::string("\x1b@\x1dv0\x00\xff\xff\xff\xff", 10) + "Order #31\n")
                                     << QStringList{};
  QTest::newRow("a 10 MB image") << job(image_job(10'000, "Order #21\n")) << QStringList{"21"};
  QTest::newRow("a till that sends nothing") << QByteArray() << QStringList{};
}

void PrinterTapTest::badInput() {
  QFETCH(QByteArray, job);
  QFETCH(QStringList, orders);
  QTemporaryDir dir;
  FakePrinter printer;
  QVERIFY(printer.start());
  TapService service(dir, printer);
  QVERIFY(service.start());

  RawConnection bad(service.tap_port(), 0, "127.0.0.6");
  QVERIFY(bad.send(bytes_of(job)));
  // Another till prints meanwhile, while the bad one is still connected.
  const std::string plain = bytes_of(tickets_["plain"]);
  QVERIFY(print(service.tap_port(), plain, "127.0.0.7"));
  QTRY_VERIFY_WITH_TIMEOUT(QueueClient(service.port()).queue().wait.contains("417"), kWaitMs);
  // A silent till is let go by itself.
  if (!job.isEmpty()) bad.finish_sending();
  QVERIFY(bad.closed_within(kWaitMs));

  std::vector<std::string> expected{plain};
  if (!job.isEmpty()) expected.push_back(bytes_of(job));
  QVERIFY(printer.wait_for_jobs(expected.size(), kWaitMs));
  QCOMPARE(sorted(printer.jobs()), sorted(expected));
  QTRY_COMPARE_WITH_TIMEOUT(sorted(QueueClient(service.port()).queue().wait), sorted(orders + QStringList{"417"}),
                            kWaitMs);
  QTest::qWait(300);  // time for an order that must not come
  QCOMPARE(sorted(QueueClient(service.port()).queue().wait), sorted(orders + QStringList{"417"}));
  QVERIFY(service.process().log().count("error") == 0);
}

void PrinterTapTest::fullSpoolRefusesWithALogLine() {
  QTemporaryDir dir;
  FakePrinter printer;  // off
  TapService service(dir, printer);
  QVERIFY(service.start());

  // 30 MB, then 40 MB that does not fit beside it in the 50 MB spool: refused 20 MB in, with
  // more still to send than the buffers on the way hold, so that the till sees the reset.
  const std::string kept = image_job(30'000, "Order #61\n");
  const std::string too_many = image_job(40'000, "Order #62\n");
  QVERIFY(print(service.tap_port(), kept, "127.0.0.4"));
  RawConnection refused(service.tap_port(), 0, "127.0.0.5");
  QVERIFY(!refused.send(too_many));
  refused.finish_sending();
  QVERIFY(refused.closed_within(kWaitMs));
  QTRY_VERIFY2_WITH_TIMEOUT(service.process().log().contains("a job from 127.0.0.5 is refused: "),
                            service.process().log().constData(), kWaitMs);

  QVERIFY(printer.start());
  QVERIFY(printer.wait_for_jobs(1, kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(service.printer_state().value("waiting", -1), 0, kWaitMs);
  QCOMPARE(printer.jobs(), std::vector<std::string>{kept});
  QCOMPARE(QueueClient(service.port()).queue().wait, QStringList{"61"});
}

void PrinterTapTest::printerStates_data() {
  QTest::addColumn<QString>("printerIs");  // when the jobs come
  QTest::addColumn<QString>("state");      // what the staff page hears meanwhile

  QTest::newRow("taking jobs") << "on" << "reachable";
  QTest::newRow("switched off") << "off" << "unreachable";
  QTest::newRow("jammed: connected, reading nothing") << "jammed" << "stuck";
}

// A big job, then a small one from another till: both tills are let go whatever the printer
// does, and once it is well it gets both jobs whole, in the order they came.
void PrinterTapTest::printerStates() {
  QFETCH(QString, printerIs);
  QFETCH(QString, state);
  QTemporaryDir dir;
  FakePrinter printer;
  printer.jam(printerIs == "jammed");
  if (printerIs != "off") QVERIFY(printer.start());
  TapService service(dir, printer);
  QVERIFY(service.start());

  // More than all the buffers between the tap and a printer that reads nothing hold.
  const std::string big = image_job(10'000, "Order #21\n");
  const std::string plain = bytes_of(tickets_["plain"]);
  QVERIFY(print(service.tap_port(), big, "127.0.0.4"));
  QVERIFY(print(service.tap_port(), plain, "127.0.0.5"));
  QTRY_COMPARE_WITH_TIMEOUT(service.printer_state().value("printer", ""), state.toStdString(), kWaitMs);

  if (printerIs == "off") QVERIFY(printer.start());
  printer.jam(false);
  QVERIFY(printer.wait_for_jobs(2, kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(service.printer_state().value("waiting", -1), 0, kWaitMs);
  QVERIFY(printer.jobs() == (std::vector<std::string>{big, plain}));
  QCOMPARE(service.printer_state().value("printer", ""), std::string("reachable"));
}

void PrinterTapTest::tillTimeouts_data() {
  QTest::addColumn<int>("pauseMs");      // between the till's bytes; 0: all at once
  QTest::addColumn<bool>("staysSilent");  // after the job, rather than hanging up
  QTest::addColumn<bool>("printed");

  QTest::newRow("trickles a byte every 200 ms") << 200 << false << false;
  QTest::newRow("sends its job, then stays connected in silence") << 0 << true << true;
}

// Two seconds for a job, and tills silent for 30 before their job is over: a till still
// sending at its deadline is cut off and its job refused, one done by then has its job taken.
// Another till's job is printed either way.
void PrinterTapTest::tillTimeouts() {
  QFETCH(int, pauseMs);
  QFETCH(bool, staysSilent);
  QFETCH(bool, printed);
  QTemporaryDir dir;
  FakePrinter printer;
  QVERIFY(printer.start());
  TapService service(dir, printer,
                     {"--printer-idle", "30s", "--printer-job", "2s", "--printer-retry", "200ms",
                      "--printer-stuck", "2s"});
  QVERIFY(service.start());

  const std::string slow_job = bytes_of(tickets_["styled"]);
  std::atomic<bool> cut_off{false};
  std::atomic<bool> closed{false};
  std::thread slow([&] {
    RawConnection till(service.tap_port(), 0, "127.0.0.4");
    if (pauseMs == 0) cut_off = !till.send(slow_job);
    for (std::size_t at = 0; pauseMs > 0 && at < slow_job.size() && !cut_off; ++at) {
      cut_off = !till.send(slow_job.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    if (!cut_off && !staysSilent) till.finish_sending();
    closed = till.closed_within(kWaitMs);
  });
  const std::string plain = bytes_of(tickets_["plain"]);
  const bool other_printed = print(service.tap_port(), plain, "127.0.0.5");
  slow.join();
  QVERIFY(other_printed);
  QVERIFY(closed);
  QCOMPARE(cut_off.load(), !printed);

  std::vector<std::string> expected{plain};
  if (printed) expected.push_back(slow_job);
  QVERIFY(printer.wait_for_jobs(expected.size(), kWaitMs));
  QTRY_COMPARE_WITH_TIMEOUT(service.printer_state().value("waiting", -1), 0, kWaitMs);
  QCOMPARE(sorted(printer.jobs()), sorted(expected));
  if (!printed)
    QVERIFY(service.process().log().contains("a job from 127.0.0.4 is refused: it was still arriving"));
}

// 32 connections from one machine, each sent a byte and holds its place: a till elsewhere
// still prints.
void PrinterTapTest::aFloodFromOneMachineTurnsNoTillAway() {
  QTemporaryDir dir;
  FakePrinter printer;
  QVERIFY(printer.start());
  TapService service(dir, printer);
  QVERIFY(service.start());

  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < 32; ++i) {
    flood.push_back(std::make_unique<RawConnection>(service.tap_port(), 0, "127.0.0.9"));
    QVERIFY(flood.back()->send("x"));
  }
  const std::string plain = bytes_of(tickets_["plain"]);
  QVERIFY(print(service.tap_port(), plain, "127.0.0.4"));
  QTRY_VERIFY_WITH_TIMEOUT(std::ranges::count(printer.jobs(), plain) == 1, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(QueueClient(service.port()).queue().wait, QStringList{"417"}, kWaitMs);
}

QTEST_GUILESS_MAIN(PrinterTapTest)
#include "printer_tap_test.moc"
