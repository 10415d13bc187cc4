// Who gets a connection place when the service is full: each other address within its cap,
// the board's reserve kept, and room made by closing the connection idle longest.

#include "http/connection_budget.h"

#include <QTest>

#include <map>

using queue_service::BudgetLimits;
using queue_service::ConnectionBudget;
using queue_service::ConnectionPlace;

// Each admission row is a small script that admission() plays step by step against a fresh budget,
// comparing every outcome with the text after the colon. Granted places stay in a map under the
// connection's name, so that a later step can idle, wake or end them. The order of steps matters,
// since the order of idling decides which connection is closed. A second table checks which
// addresses count as the board's.
class ConnectionBudgetTest : public QObject {
  Q_OBJECT

 private slots:
  void admission_data();
  void admission();
  void boardAddress_data();
  void boardAddress();
};

namespace {

// Six places for other addresses, three each; two kept for the board.
constexpr BudgetLimits kLimits{.total = 8, .board_reserve = 2, .per_address = 3};

// "@2" is short for 127.0.0.2.
boost::asio::ip::address address_of(const QString& text) {
  const QString full = text.contains(':') || text.contains('.') ? text : "127.0.0." + text;
  return boost::asio::ip::make_address(full.toStdString());
}

// "a1@2" opens a1 from 127.0.0.2; "a1 idle", "a1 busy" and "a1 ends" follow it.
QStringList opened(const QString& names, const QString& at) {
  QStringList steps;
  for (const QString& name : names.split(' ')) steps << name + "@" + at + ": ok";
  return steps;
}

}  // namespace

void ConnectionBudgetTest::admission_data() {
  QTest::addColumn<QStringList>("steps");  // "step: what it should give"
  // Three and three fill the six shared places (8 in total less 2 reserved), and both addresses
  // are also at their own cap.
  const QStringList others_full = opened("a1 a2 a3", "2") + opened("b1 b2 b3", "3");

  QTest::newRow("each other address has a cap of its own")
      << opened("a1 a2 a3", "2") + QStringList{"a4@2: address full", "b1@3: ok"};
  QTest::newRow("other addresses leave the board's reserve")
      << others_full + QStringList{"c1@4: service full", "x1@1: ok", "x2@1: ok"};
  // b2 idled before a1 and so goes first; its place then answers "taken" when it tries to get
  // busy. By c3 nobody is idle.
  QTest::newRow("a newcomer closes the connection idle longest")
      << others_full + QStringList{"b2 idle: ok", "a1 idle: ok", "c1@4: ok, closes b2",
                                   "b2 busy: taken", "c2@4: ok, closes a1", "c3@4: service full"};
  QTest::newRow("a connection that got busy again is not closed")
      << others_full + QStringList{"a1 idle: ok", "a1 busy: ok", "c1@4: service full"};
  // Seven of eight places are in use, but closing x1 would free none of the six that others may
  // hold.
  QTest::newRow("the board's idle connections are not room for others")
      << QStringList{"x1@1: ok", "x1 idle: ok"} + others_full + QStringList{"c1@4: service full"};
  // Here the total of eight is what runs short, so an idle board connection does make room for
  // another address.
  QTest::newRow("the board may go past its reserve into the shared places")
      << opened("x1 x2 x3 x4 x5 x6 x7 x8", "1") +
             QStringList{"x9@1: service full", "a1@2: service full", "x3 idle: ok",
                         "a1@2: ok, closes x3"};
  QTest::newRow("at the total, the board closes whichever connection idled first")
      << others_full + opened("x1 x2", "1") +
             QStringList{"a2 idle: ok", "x1 idle: ok", "x3@1: ok, closes a2",
                         "x4@1: ok, closes x1", "x5@1: service full"};
  // Ending a2 must also drop its idle entry: if that stayed, c1 would get in by closing a2 instead
  // of being refused.
  QTest::newRow("a connection that ends gives its place back")
      << others_full + QStringList{"a2 idle: ok", "a2 ends: ok", "a4@2: ok", "c1@4: service full",
                                   "a3 ends: ok", "c1@4: ok"};
  // With a cap of three, x4 would already be refused.
  QTest::newRow("the board's address has no cap of its own")
      << opened("x1 x2 x3 x4 y1 y2", "::1") + opened("z1 z2", "::ffff:127.0.0.1");
}

void ConnectionBudgetTest::admission() {
  QFETCH(QStringList, steps);
  const auto budget = std::make_shared<ConnectionBudget>(kLimits);
  std::map<QString, ConnectionPlace> places;
  for (const QString& step : steps) {
    // The separator includes a space, so "x1@::1: ok" splits into "x1@::1" and "ok" without
    // cutting the IPv6 address.
    const QString action = step.section(": ", 0, 0);
    const QString expected = step.section(": ", 1);
    QString outcome;
    if (action.contains('@')) {
      const QString name = action.section('@', 0, 0);
      QString closed;
      auto admitted = budget->admit(address_of(action.section('@', 1)), [&closed, name] {
        closed = name;
      });
      if (const auto* refusal = std::get_if<ConnectionBudget::Refusal>(&admitted)) {
        outcome = *refusal == ConnectionBudget::Refusal::address_full ? "address full"
                                                                      : "service full";
      } else {
        places[name] = std::move(std::get<ConnectionPlace>(admitted));
        outcome = closed.isEmpty() ? "ok" : "ok, closes " + closed;
      }
    } else {
      const QString name = action.section(' ', 0, 0);
      const QString verb = action.section(' ', 1);
      if (verb == "ends") {
        // Destroying the place is what gives it back to the budget; no other call is made.
        places.erase(name);
        outcome = "ok";
      } else {
        outcome = places[name].idle(verb == "idle") ? "ok" : "taken";
      }
    }
    QVERIFY2(outcome == expected, qPrintable(action + " gave: " + outcome));
  }
}

void ConnectionBudgetTest::boardAddress_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<bool>("board");
  for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"})
    QTest::newRow(address) << address << true;
  for (const char* address : {"127.0.0.2", "127.1.0.1", "10.0.0.1", "::2", "::ffff:127.0.0.2",
                              "::ffff:10.0.0.1", "fe80::1"})
    QTest::newRow(address) << address << false;
}

void ConnectionBudgetTest::boardAddress() {
  QFETCH(QString, address);
  QFETCH(bool, board);
  QCOMPARE(queue_service::is_board_address(address_of(address)), board);
}

QTEST_GUILESS_MAIN(ConnectionBudgetTest)
#include "connection_budget_test.moc"
