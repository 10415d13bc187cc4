// When an installed update restarts the box by itself: only once no order has been prepared
// for five minutes, counting the orders that came and went between two looks at the queue.

#include "system/quiet_moment.h"

#include <QTest>

using queue_service::QuietMoment;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> orders(const QString& list) {
  std::vector<std::string> numbers;
  if (list == "-") return numbers;
  for (const QString& number : list.split(' ')) numbers.push_back(number.toStdString());
  return numbers;
}

QuietMoment::Clock::time_point at(int seconds) {
  return QuietMoment::Clock::time_point{} + 1h + seconds * 1s;
}

// "0:A1:-, 60:-:A1": at 0 s A1 waits and none is ready; at 60 s none waits and A1 is ready.
void look_all(QuietMoment& rule, const QString& looks) {
  for (const QString& look : looks.split(", ")) {
    const QStringList parts = look.split(':');
    rule.look(orders(parts[1]), orders(parts[2]), at(parts[0].toInt()));
  }
}

}  // namespace

class QuietMomentTest : public QObject {
  Q_OBJECT

 private slots:
  void restartDue_data();
  void restartDue();
  void asksAgainOnlyAfterAnotherQuiet();
};

void QuietMomentTest::restartDue_data() {
  QTest::addColumn<QString>("looks");
  QTest::addColumn<int>("askedAt");
  QTest::addColumn<bool>("installed");
  QTest::addColumn<bool>("due");

  QTest::newRow("quiet for five minutes") << "0:-:-" << 300 << true << true;
  QTest::newRow("a second short of it") << "0:-:-" << 299 << true << false;
  QTest::newRow("nothing installed") << "0:-:-" << 900 << false << false;
  QTest::newRow("an order being prepared") << "0:A1:-, 15:A1:-" << 900 << true << false;
  QTest::newRow("counted from the look after it became ready")
      << "0:A1:-, 100:-:A1, 115:-:A1" << 414 << true << false;
  QTest::newRow("five minutes after that look")
      << "0:A1:-, 100:-:A1, 115:-:A1" << 415 << true << true;
  QTest::newRow("added and ready between two looks")
      << "0:-:-, 100:-:B2, 115:-:B2" << 320 << true << false;
  QTest::newRow("and five minutes later") << "0:-:-, 100:-:B2, 115:-:B2" << 415 << true << true;
  QTest::newRow("an order picked up") << "0:-:A1, 15:-:A1, 30:-:-" << 315 << true << true;
  // Nothing tells how long those ready at the first look have been ready.
  QTest::newRow("ready orders at the first look") << "0:-:A1, 15:-:A1" << 314 << true << false;
  QTest::newRow("a new order after quiet") << "0:-:-, 290:C3:-" << 600 << true << false;
}

void QuietMomentTest::restartDue() {
  QFETCH(QString, looks);
  QFETCH(int, askedAt);
  QFETCH(bool, installed);
  QFETCH(bool, due);
  QuietMoment rule;
  look_all(rule, looks);
  QCOMPARE(rule.restart_due(installed, at(askedAt)), due);
}

// A restart that did not happen (the engine refused, the machine did not go down) is asked
// again after another quiet, not at every look.
void QuietMomentTest::asksAgainOnlyAfterAnotherQuiet() {
  QuietMoment rule;
  rule.look({}, {}, at(0));
  QVERIFY(rule.restart_due(true, at(300)));
  rule.look({}, {}, at(315));
  QVERIFY(!rule.restart_due(true, at(315)));
  QVERIFY(!rule.restart_due(true, at(599)));
  QVERIFY(rule.restart_due(true, at(600)));
}

QTEST_GUILESS_MAIN(QuietMomentTest)
#include "quiet_moment_test.moc"
