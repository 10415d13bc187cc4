// Which Host names the service answers to: on loopback only loopback's, elsewhere also any
// address and this machine's own names, never a name that a rebound DNS entry could bring.

#include "access/host_rule.h"

#include <QTest>

using queue_service::HostRule;

class HostRuleTest : public QObject {
  Q_OBJECT

 private slots:
  void allows_data();
  void allows();
};

void HostRuleTest::allows_data() {
  QTest::addColumn<bool>("loopbackOnly");
  QTest::addColumn<QString>("host");
  QTest::addColumn<bool>("allowed");

  for (const bool loopbackOnly : {true, false}) {
    const char* where = loopbackOnly ? "loopback" : "elsewhere";
    for (const char* host : {"localhost", "LocalHost:8080", "127.0.0.1", "127.1.2.3:8080", "[::1]",
                             "[::1]:8080"})
      QTest::addRow("%s: %s", where, host) << loopbackOnly << host << true;
    for (const char* host : {"evil.example", "evil.example:8080", "localhost.evil.example",
                             "127.0.0.1.evil.example:8080", "[::1].evil.example", "127.0.0.1:x",
                             "kitchen-pc.evil.example", "evil.kitchen-pc", "::1", "", ":8080"})
      QTest::addRow("%s: %s", where, host) << loopbackOnly << host << false;
  }
  // Addresses and this machine's own names, which only a listener beyond loopback answers to.
  for (const char* host : {"192.168.1.20", "192.168.1.20:8080", "[fe80::1]:8080", "10.0.0.1",
                           "kitchen-pc", "KITCHEN-PC:8080", "kitchen-pc.local:8080",
                           "board.example"}) {
    QTest::addRow("loopback: %s", host) << true << host << false;
    QTest::addRow("elsewhere: %s", host) << false << host << true;
  }
  for (const char* host : {"192.168.1.20.nip.io", "192.168.1", "[fe80::1", "fe80::1:8080",
                           "board.example.evil.example"})
    QTest::addRow("elsewhere: %s", host) << false << host << false;
}

void HostRuleTest::allows() {
  QFETCH(bool, loopbackOnly);
  QFETCH(QString, host);
  QFETCH(bool, allowed);
  const HostRule rule(loopbackOnly, {"kitchen-pc", "kitchen-pc.local", "board.example"});
  QCOMPARE(rule.allows(host.toStdString()), allowed);
}

QTEST_GUILESS_MAIN(HostRuleTest)
#include "host_rule_test.moc"
