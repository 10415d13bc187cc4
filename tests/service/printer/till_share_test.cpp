// Which till makes room when every place is taken: a machine that holds the most places
// gives up its oldest, so that a flood from one machine pushes out only its own connections.

#include "printer/till_share.h"

#include <QTest>

class TillShareTest : public QObject {
  Q_OBJECT

 private slots:
  void letsGo_data();
  void letsGo();
};

void TillShareTest::letsGo_data() {
  QTest::addColumn<QStringList>("addresses");  // in the order they connected
  QTest::addColumn<int>("leaving");

  QTest::newRow("a flood from one machine: its oldest") << QStringList{"a", "f", "b", "f", "f"} << 1;
  QTest::newRow("one place each: the oldest") << QStringList{"a", "b", "c"} << 0;
  QTest::newRow("a tie: the machine connected first") << QStringList{"b", "a", "a", "b"} << 0;
}

void TillShareTest::letsGo() {
  QFETCH(QStringList, addresses);
  QFETCH(int, leaving);
  std::vector<std::string> tills;
  for (const QString& address : addresses) tills.push_back(address.toStdString());
  QCOMPARE(queue_service::till_to_let_go(tills), static_cast<std::size_t>(leaving));
}

QTEST_GUILESS_MAIN(TillShareTest)
#include "till_share_test.moc"
