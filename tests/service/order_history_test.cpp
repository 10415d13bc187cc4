// The history's rules, called directly with times of our choosing: what pruning keeps, the
// figures of a day, and local days across changes of daylight saving time.

#include "figures/local_days.h"
#include "figures/speed_figures.h"
#include "store/order_history.h"

#include <QTest>

#include <SQLiteCpp/Database.h>

#include <cstdlib>
#include <ctime>

using namespace queue_service;

// Drives OrderHistory on an in-memory database, SpeedTally on hand-made records and the local day
// functions under chosen time zones. Each part is a table of rows and a test slot that fetches
// them by column name. These declarations let the table columns carry records and optional
// figures. Times are passed in as milliseconds, so results don't depend on when the test runs, but
// the time zone is state of the whole process and has to be put back after use.
Q_DECLARE_METATYPE(std::vector<HistoryRecord>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDayMs = std::int64_t{24} * 3600 * 1000;

// An order added at 0 that took `preparation_s`, then `pickup_s` to leave as `how`; a negative
// preparation means it never was ready.
HistoryRecord order(int preparation_s, int pickup_s = -1, Departure how = Departure::picked_up) {
  HistoryRecord record{"A1", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (preparation_s >= 0) record.ready_ms = preparation_s * std::int64_t{1000};
  if (pickup_s >= 0) {
    record.left_ms = record.ready_ms.value_or(0) + pickup_s * std::int64_t{1000};
    record.how = how;
  }
  return record;
}

// Changes the zone for the whole process; tzset makes the C library read TZ again.
void use_zone(const char* zone) {
  qputenv("TZ", zone);
  tzset();
}

}  // namespace

class OrderHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test also runs this after a failed check, which returns from the test early and would
  // otherwise leave a foreign zone for the rows that follow.
  void cleanup() { use_zone("UTC"); }
  void pruneKeepsNinetyDays_data();
  void pruneKeepsNinetyDays();
  void dayFigures_data();
  void dayFigures();
  void localDaysFollowDaylightSaving_data();
  void localDaysFollowDaylightSaving();
};

void OrderHistoryTest::pruneKeepsNinetyDays_data() {
  QTest::addColumn<double>("ageDays");
  QTest::addColumn<bool>("kept");
  QTest::newRow("today") << 0.0 << true;
  QTest::newRow("89 days") << 89.0 << true;
  // This row and the next stand an hour on either side of the limit, so rounding of the fractional
  // days can't change the outcome.
  QTest::newRow("an hour short of 90 days") << 90.0 - 1.0 / 24 << true;
  QTest::newRow("an hour past 90 days") << 90.0 + 1.0 / 24 << false;
  QTest::newRow("a year") << 365.0 << false;
}

void OrderHistoryTest::pruneKeepsNinetyDays() {
  QFETCH(double, ageDays);
  QFETCH(bool, kept);
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  OrderHistory::create_schema(db);
  OrderHistory history(db);
  const auto added = kNow - static_cast<std::int64_t>(ageDays * kDayMs);
  history.added("P1", added, 1);
  history.made_ready("P1", added + 60'000);
  history.left("P1", added + 120'000);
  history.added("NEW", kNow, 1);
  history.prune(kNow);
  int found = 0;
  history.each_added(0, kNow + 1, [&](const HistoryRecord& record) {
    if (record.number == "P1") ++found;
  });
  QCOMPARE(found == 1, kept);
  // NEW, still being prepared, is known to the estimate as well.
  QCOMPARE(history.known_since(0).size(), std::size_t{kept ? 2U : 1U});
}

void OrderHistoryTest::dayFigures_data() {
  QTest::addColumn<std::vector<HistoryRecord>>("orders");
  QTest::addColumn<int>("count");
  QTest::addColumn<std::optional<double>>("median");
  QTest::addColumn<std::optional<double>>("p90");
  QTest::addColumn<std::optional<double>>("pickup");
  QTest::addColumn<std::optional<double>>("overTarget");  // target 600 s

  const std::optional<double> none;
  QTest::newRow("a day without orders") << std::vector<HistoryRecord>{} << 0 << none << none << none << none;
  QTest::newRow("orders never made ready")
      << std::vector<HistoryRecord>{order(-1), order(-1, 30, Departure::removed_waiting)} << 2 << none
      << none << none << none;
  std::vector<HistoryRecord> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(order(i * 100, i * 10));
  // 100..1000 s: the median is between 500 and 600 and the 90th percentile between 900 and
  // 1000, as a spreadsheet's MEDIAN and PERCENTILE give them.
  QTest::newRow("ten orders") << ten << 10 << std::optional(550.0) << std::optional(910.0)
                              << std::optional(55.0) << std::optional(0.4);
  // Exactly the target is not over it; expired orders were never picked up.
  QTest::newRow("at the target, and expired")
      << std::vector<HistoryRecord>{order(600, 20), order(600, 600, Departure::expired)} << 2
      << std::optional(600.0) << std::optional(600.0) << std::optional(20.0) << std::optional(0.0);
  QTest::newRow("still waiting counts as an order")
      << std::vector<HistoryRecord>{order(-1), order(900)} << 2 << std::optional(900.0)
      << std::optional(900.0) << none << std::optional(1.0);
}

void OrderHistoryTest::dayFigures() {
  QFETCH(std::vector<HistoryRecord>, orders);
  QFETCH(int, count);
  QFETCH(std::optional<double>, median);
  QFETCH(std::optional<double>, p90);
  QFETCH(std::optional<double>, pickup);
  QFETCH(std::optional<double>, overTarget);
  // The target is given in milliseconds, 600 s, while the figures come back in seconds.
  SpeedTally tally(600'000);
  for (const HistoryRecord& record : orders) tally.add(record);
  const SpeedFigures figures = tally.figures();
  QCOMPARE(figures.orders, static_cast<std::size_t>(count));
  QCOMPARE(figures.median_preparation_s, median);
  QCOMPARE(figures.p90_preparation_s, p90);
  QCOMPARE(figures.median_pickup_s, pickup);
  // An empty optional doesn't equal 0.0, so "nothing to measure" and "none over target" stay
  // apart.
  QCOMPARE(figures.share_over_target, overTarget);
}

void OrderHistoryTest::localDaysFollowDaylightSaving_data() {
  QTest::addColumn<QByteArray>("zone");
  QTest::addColumn<QString>("date");
  QTest::addColumn<int>("hours");
  QTest::addColumn<QString>("midnightUtc");
  // The day starts at UTC+1 and loses an hour; the autumn row starts at UTC+2 and gains one.
  QTest::newRow("Berlin, spring forward") << QByteArray("Europe/Berlin") << "2026-03-29" << 23
                                          << "2026-03-28 23:00:00";
  QTest::newRow("Berlin, fall back") << QByteArray("Europe/Berlin") << "2026-10-25" << 25
                                     << "2026-10-24 22:00:00";
  QTest::newRow("Tashkent, no DST") << QByteArray("Asia/Tashkent") << "2026-03-29" << 24
                                    << "2026-03-28 19:00:00";
  QTest::newRow("St. John's, half hours") << QByteArray("America/St_Johns") << "2026-11-01" << 25
                                          << "2026-11-01 02:30:00";
}

void OrderHistoryTest::localDaysFollowDaylightSaving() {
  QFETCH(QByteArray, zone);
  QFETCH(QString, date);
  QFETCH(int, hours);
  QFETCH(QString, midnightUtc);
  use_zone(zone.constData());
  // Has to follow use_zone, since the date is read in the zone set at that moment.
  const auto midnight = local_midnight_ms(date.toStdString());
  QVERIFY(midnight);
  QCOMPARE(local_time_text(*midnight), date.toStdString() + " 00:00:00");
  // The last millisecond of the day still has its date. With a fixed 24 hours the 23-hour day
  // would already have run into the next date.
  QCOMPARE(local_date_text(*midnight + hours * 3600'000LL - 1), date.toStdString());
  // Starts from an hour into the day and asks for the start one day on, so the distance from
  // midnight is the day's true length, such as 25 hours in autumn.
  QCOMPARE((local_day_start_ms(*midnight + 3600'000, 1) - *midnight) / 3600'000, std::int64_t{hours});
  // Printing the same instant in UTC checks it against a fixed value; the local checks above could
  // agree with each other under a wrong offset.
  use_zone("UTC");
  QCOMPARE(QString::fromStdString(local_time_text(*midnight)), midnightUtc);
}

QTEST_APPLESS_MAIN(OrderHistoryTest)
#include "order_history_test.moc"
