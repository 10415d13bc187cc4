// What reaches the log of what clients sent: no secret typed into a path, no byte that a
// terminal would act on.

#include "http/logged_path.h"
#include "log_line.h"

#include <QTest>

#include <string>

// Feeds tables of byte strings to two functions and compares each result exactly: logged_path,
// which shortens a request path, and log_safe_text, which puts question marks for bytes a terminal
// could act on. Each _data slot fills the rows that Qt Test hands one at a time to the slot of the
// same name, so the column names and types must match what that slot fetches.
class LogTextTest : public QObject {
  Q_OBJECT

 private slots:
  void loggedPath_data();
  void loggedPath();
  void logSafeText_data();
  void logSafeText();
};

namespace {

// The underscore and hyphen stand among the first 19 characters, so the rows below also show that
// neither ends a run.
const std::string kToken = "Qx7_b-2KdLmN0pRsTuVwXyZ1a2b3c4d5";  // 32, as the service makes them
const std::string kCode = "Hc3-Ab9_KkLm0PqRsTuVwX";             // 22, as a pairing code

}  // namespace

void LogTextTest::loggedPath_data() {
  QTest::addColumn<QByteArray>("path");
  QTest::addColumn<QByteArray>("logged");
  const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };

  QTest::newRow("plain") << QByteArray("/api/v1/queue") << QByteArray("/api/v1/queue");
  QTest::newRow("order number") << QByteArray("/api/v1/orders/AB-123456789/ready")
                                << QByteArray("/api/v1/orders/AB-123456789/ready");
  QTest::newRow("19 in a row") << bytes("/" + kToken.substr(0, 19)) << bytes("/" + kToken.substr(0, 19));
  // With the row above this pins the limit: 19 characters stay readable, 20 become three dots.
  QTest::newRow("20 in a row") << bytes("/" + kToken.substr(0, 20)) << QByteArray("/...");
  QTest::newRow("token as a device id") << bytes("/api/v1/devices/" + kToken)
                                        << QByteArray("/api/v1/devices/...");
  QTest::newRow("code after its name") << bytes("/code=" + kCode) << QByteArray("/...");
  QTest::newRow("code mid-path") << bytes("/pair/" + kCode + "/now") << QByteArray("/pair/.../now");
  // The code and the query after it leave one set of dots, not two.
  QTest::newRow("code and a query") << bytes("/" + kCode + "?x=1") << QByteArray("/...");
  QTest::newRow("query") << bytes("/api/x?code=" + kCode) << QByteArray("/api/x...");
  QTest::newRow("fragment") << bytes("/#code=" + kCode) << QByteArray("/...");
  // Only 17 characters, too short for the run limit: here the name before the equals sign causes
  // the cut.
  QTest::newRow("after a token") << bytes("/TOKEN=" + kToken.substr(0, 10)) << QByteArray("/TOKEN...");
  QTest::newRow("escape left") << bytes("/%2523" + kToken) << QByteArray("/...");
}

void LogTextTest::loggedPath() {
  QFETCH(QByteArray, path);
  QFETCH(QByteArray, logged);
  QCOMPARE(QByteArray::fromStdString(queue_service::logged_path(path.toStdString())), logged);
}

void LogTextTest::logSafeText_data() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<QByteArray>("logged");

  QTest::newRow("plain") << QByteArray("order A17 ready") << QByteArray("order A17 ready");
  QTest::newRow("letters beyond ASCII") << QByteArray("Готово ‘Tayyor’ €") << QByteArray("Готово ‘Tayyor’ €");
  // U+00A0 is the first character past the C1 controls, so it must stay. The literal is split
  // because "b" would otherwise be read as another hex digit.
  QTest::newRow("no-break space") << QByteArray("a\xc2\xa0" "b") << QByteArray("a\xc2\xa0" "b");
  QTest::newRow("tab and newline") << QByteArray("a\tb\nc") << QByteArray("a?b?c");
  QTest::newRow("escape") << QByteArray("\x1b[2J") << QByteArray("?[2J");
  QTest::newRow("delete") << QByteArray("a\x7f") << QByteArray("a?");
  // A well-formed two-byte control gives one question mark; the malformed rows below give one for
  // each byte.
  QTest::newRow("C1 CSI") << QByteArray("\xc2\x9b" "2J") << QByteArray("?2J");
  QTest::newRow("C1 first and last") << QByteArray("\xc2\x80\xc2\x9f") << QByteArray("??");
  QTest::newRow("CSI as a lone byte") << QByteArray("\x9b" "2J") << QByteArray("?2J");
  QTest::newRow("overlong CSI") << QByteArray("\xc0\x9b" "2J") << QByteArray("??2J");
  QTest::newRow("cut short") << QByteArray("a\xe2\x82") << QByteArray("a??");
  QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("???");
}

void LogTextTest::logSafeText() {
  QFETCH(QByteArray, message);
  QFETCH(QByteArray, logged);
  QCOMPARE(QByteArray::fromStdString(queue_service::log_safe_text(message.toStdString())), logged);
}

QTEST_GUILESS_MAIN(LogTextTest)
#include "log_text_test.moc"
