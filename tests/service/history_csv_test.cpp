// The history file as an owner opens it: written for a few orders, opened by LibreOffice
// headless with its default import settings, and the cells read back from the flat
// spreadsheet it saves.

#include "figures/history_csv.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace queue_service;

namespace {

// One spreadsheet cell as type and value, both empty for a blank cell, so that blanks compare like
// any other cell.
struct Cell {
  QString type;   // "string", "float", "date", or empty for none
  QString value;  // the number, the date-time or the text
};

using Row = QList<Cell>;

// Without an offset the text is taken as local time, so the times expected below hold in whatever
// zone the test runs.
std::int64_t local_ms(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toMSecsSinceEpoch();
}

// The rows of the first sheet of a flat ODF spreadsheet.
QList<Row> sheet_rows(const QString& path) {
  QFile file(path);
  // An unreadable file gives no rows, which the caller's row count catches.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader xml(&file);
  QList<Row> rows;
  Cell cell;
  // The format may write a run of equal cells as one element with a repeat count, so the count is
  // kept until the cell ends and the columns stay aligned.
  int repeated = 1;
  while (!xml.atEnd()) {
    xml.readNext();
    const auto name = xml.name();
    if (xml.isStartElement() && name == u"table-row") rows.append(Row{});
    if (xml.isStartElement() && name == u"table-cell") {
      const auto attributes = xml.attributes();
      cell = {attributes.value("office:value-type").toString(), {}};
      // Numbers and dates are taken from their attributes, which hold the stored value and not the
      // text as displayed.
      if (cell.type == "float") cell.value = attributes.value("office:value").toString();
      if (cell.type == "date") cell.value = attributes.value("office:date-value").toString();
      // A missing attribute converts to 0, which qMax turns into a single cell.
      repeated = qMax(1, attributes.value("table:number-columns-repeated").toInt());
    }
    if (xml.isStartElement() && name == u"p" && cell.type == "string") cell.value += xml.readElementText();
    // Appended at the end tag, when a string cell's text is complete. The limit of 16 is above the
    // nine columns in use and stops a long run of blank cells from filling memory.
    if (xml.isEndElement() && name == u"table-cell" && !rows.isEmpty())
      for (int i = 0; i < repeated && rows.last().size() < 16; ++i) rows.last().append(cell);
    // Stops after the first sheet.
    if (xml.isEndElement() && name == u"table") break;
  }
  return rows;
}

}  // namespace

class HistoryCsvTest : public QObject {
  Q_OBJECT

 private slots:
  void calcReadsTimesNumbersAndMinutes();
};

// Writes a header and four orders with the service's own functions, has LibreOffice convert the
// file, and compares type and value of each cell, so a number read as a date or a formula shows up
// even where it looks right.
void HistoryCsvTest::calcReadsTimesNumbersAndMinutes() {
  const QString soffice = QStandardPaths::findExecutable("soffice");
  QVERIFY2(!soffice.isEmpty(), "no soffice: scripts/install-deps.sh tests installs it");
  QTemporaryDir dir;
  std::string csv(kHistoryCsvHeader);
  const std::int64_t added = local_ms("2027-01-04T12:30:05");
  // Read as a number, 007 would lose its zeros. It took 170 s to prepare (170 / 60 = 2.83 min) and
  // 192 - 170 = 22 s to be picked up (0.37 min).
  append_history_csv_line(csv, {"007", added, added + 170'000, added + 192'000, Departure::picked_up, std::nullopt});
  // 3E5 would otherwise turn into 300000. Its 61.4 s come out as 61 whole seconds and 1.02
  // minutes, and although it has left, it expired, so its pick-up stays blank.
  append_history_csv_line(csv, {"3E5", added, added + 61'400, added + 961'400, Departure::expired, std::nullopt});
  // No departure means the order is still in the queue.
  append_history_csv_line(csv, {"-A1", added, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // It left without having been ready, so it has a leaving time 5 s after it was added but no
  // preparation time.
  append_history_csv_line(csv, {"12", added, std::nullopt, added + 5'000, Departure::removed_waiting, std::nullopt});
  QFile file(dir.filePath("orders.csv"));
  // Opened without text mode, so the line ends reach the file just as they were built.
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(csv.data(), static_cast<qint64>(csv.size()));
  file.close();

  QProcess calc;
  // Puts error output in with the rest, so that readAll() below shows why a conversion failed.
  calc.setProcessChannelMode(QProcess::MergedChannels);
  // A profile of its own, so that no other LibreOffice on the machine is asked instead.
  calc.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                       "--headless", "--convert-to", "fods", "--outdir", dir.path(), file.fileName()});
  QVERIFY(calc.waitForFinished(60'000));
  QVERIFY2(calc.exitCode() == 0, calc.readAll().constData());
  const QList<Row> rows = sheet_rows(dir.filePath("orders.fods"));
  // The header and the four orders.
  QCOMPARE(rows.size(), 5);
  const QStringList header{"number", "added", "ready", "left", "how", "preparation_s", "preparation_min",
                           "pickup_s", "pickup_min"};
  // value() gives an empty cell beyond the end of a short row, where indexing would be out of
  // range.
  for (int column = 0; column < header.size(); ++column) QCOMPARE(rows[0].value(column).value, header[column]);

  // number, added, ready, left, how, preparation s and min, pickup s and min
  const QList<Row> expected{
      {{"string", "007"}, {"date", "2027-01-04T12:30:05"}, {"date", "2027-01-04T12:32:55"},
       {"date", "2027-01-04T12:33:17"}, {"string", "picked up"}, {"float", "170"}, {"float", "2.83"},
       {"float", "22"}, {"float", "0.37"}},
      {{"string", "3E5"}, {"date", "2027-01-04T12:30:05"}, {"date", "2027-01-04T12:31:06"},
       {"date", "2027-01-04T12:46:06"}, {"string", "expired"}, {"float", "61"}, {"float", "1.02"}, {}, {}},
      {{"string", "-A1"}, {"date", "2027-01-04T12:30:05"}, {}, {}, {"string", "in queue"}, {}, {}, {}, {}},
      {{"string", "12"}, {"date", "2027-01-04T12:30:05"}, {}, {"date", "2027-01-04T12:30:10"},
       {"string", "removed while waiting"}, {}, {}, {}, {}},
  };
  for (int line = 0; line < expected.size(); ++line) {
    for (int column = 0; column < header.size(); ++column) {
      // Row 0 is the header, so the first expected order is compared with row 1.
      const Cell got = rows[line + 1].value(column);
      const Cell want = expected[line].value(column);
      QVERIFY2(got.type == want.type && got.value == want.value,
               qPrintable(QString("line %1, %2: %3 %4, not %5 %6")
                              .arg(line + 1).arg(header[column], got.type, got.value, want.type, want.value)));
    }
  }
}

QTEST_GUILESS_MAIN(HistoryCsvTest)
#include "history_csv_test.moc"
