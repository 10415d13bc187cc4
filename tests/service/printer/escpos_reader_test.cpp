// Kitchen tickets, as a real encoder writes them and as tills garble them, against the
// order number read from them and the answers to their status requests.

#include "encoded_tickets.h"
#include "printer/escpos_reader.h"
#include "printer/ticket_number.h"

#include <QTest>

#include <string>

using queue_service::EscPosReader;
using queue_service::TicketNumber;

class EscPosReaderTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once before the other slots and runs none of them if it fails, so without
  // node the tests that need no encoder stop too.
  void initTestCase();
  void encodedTickets_data();
  void encodedTickets();
  void damagedJobs_data();
  void damagedJobs();
  void statusAnswers_data();
  void statusAnswers();
  void patterns_data();
  void patterns();

 private:
  // Filled by initTestCase() and then only read, by encodedTickets().
  QMap<QString, QByteArray> encoded_;
};

namespace {

struct Read {
  QStringList numbers;  // "-" for a ticket without one
  std::string answers;
};

// The job fed in pieces of `chunk` bytes, as the network may cut it.
Read read_job(std::string_view job, std::size_t chunk) {
  // Compiled on the first call and kept for the rest. The result is dereferenced unchecked, so the
  // default pattern has to compile.
  static const TicketNumber pattern = [] {
    std::string why;
    return *TicketNumber::compile(TicketNumber::kDefaultPattern, &why);
  }();
  EscPosReader reader;
  std::vector<std::string> tickets;
  Read read;
  // The piece size must not be zero unless the job is empty, or the loop would not advance. substr
  // shortens the last piece: 10 bytes in pieces of 7 go in as 7 and 3.
  for (std::size_t at = 0; at < job.size(); at += chunk) {
    auto out = reader.feed(job.substr(at, chunk));
    read.answers += out.status_answers;
    for (auto& ticket : out.tickets) tickets.push_back(std::move(ticket));
  }
  // Text after the last cut comes out only here, as in a job without any cut. An empty rest is no
  // ticket, which is why a job of commands alone yields an empty list and not "-".
  if (std::string rest = reader.finish(); !rest.empty()) tickets.push_back(std::move(rest));
  for (const auto& ticket : tickets)
    read.numbers << QString::fromStdString(pattern.find(ticket).value_or("-"));
  return read;
}

// Builds by count, so zero bytes stay in the string; a plain literal turned into a std::string
// would end at the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// GS v 0 with `data` as its image: the reader must step over it whatever it holds.
std::string raster(const std::string& data) {
  // The header gives the width in bytes, low byte first, then a height of one line, so the image
  // is exactly data.size() bytes long. The size goes into the low byte alone, which limits data to
  // 255 bytes.
  return bytes({0x1d, 'v', '0', 0, static_cast<int>(data.size()), 0, 1, 0}) + data;
}

const std::string kCut = bytes({0x1d, 'V', 0});

}  // namespace

void EscPosReaderTest::initTestCase() {
  QString error;
  encoded_ = encoded_tickets(&error);
  QVERIFY2(!encoded_.isEmpty(), qPrintable(error));
}

void EscPosReaderTest::encodedTickets_data() {
  QTest::addColumn<QString>("ticket");
  QTest::addColumn<QStringList>("numbers");
  // The name is also the key looked up in encoded_, so it must match a name that the script
  // prints.
  const auto row = [](const char* name, const QStringList& numbers) {
    QTest::newRow(name) << QString(name) << numbers;
  };
  row("plain", {"417"});
  row("styled", {"52"});
  row("cp866", {"318"});
  row("cp1251", {"77"});
  row("cp1252", {"15"});
  row("cp437", {"9"});
  row("utf8", {"55"});
  row("qr_beside_number", {"31"});  // the QR code's "Order #999" is not text
  row("qr_only", {"-"});
  row("raster_logo", {"44"});
  row("column_logo", {"45"});
  row("barcode", {"5"});
  row("right_aligned", {"88"});
  row("no_number", {"-"});
  row("two_tickets", {"12", "13"});
}

void EscPosReaderTest::encodedTickets() {
  QFETCH(QString, ticket);
  QFETCH(QStringList, numbers);
  QVERIFY2(encoded_.contains(ticket), qPrintable(ticket));
  const QByteArray job = encoded_[ticket];
  // Single bytes split each command at every place, sevens split at shifting places, and the last
  // size feeds the job whole. The result must not depend on where the cuts fall.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t(job.size())}) {
    const Read read = read_job(std::string_view(job.constData(), job.size()), chunk);
    QCOMPARE(read.numbers, numbers);
    QCOMPARE(read.answers, std::string{});
  }
}

void EscPosReaderTest::damagedJobs_data() {
  QTest::addColumn<QByteArray>("job");
  QTest::addColumn<QStringList>("numbers");
  const auto job = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); };
  const std::string order = "Order #21\n";

  // The image is 17 bytes: 11 of text, 3 of a cut and 3 of a status request. Acting on that cut
  // would add a ticket with 666.
  QTest::newRow("an image holding text and commands prints no order")
      << job(raster("Order #666\n" + kCut + bytes({0x10, 4, 1})) + order + kCut) << QStringList{"21"};
  // The length of 5 covers '1', 'P', '0' and the first two bytes of the cut. The cut's last byte,
  // a NUL, is left as a stray control byte ahead of the order.
  QTest::newRow("a QR code holding a cut") << job(bytes({0x1d, '(', 'k', 5, 0, '1', 'P', '0'}) + kCut + order)
                                           << QStringList{"21"};
  QTest::newRow("a job cut off inside an image's header")
      << job(order + bytes({0x1d, 'v', '0', 0, 0x10})) << QStringList{"21"};
  // The header claims 65,535 by 65,535 bytes, which is 4,294,836,225 and too large for a signed
  // 32-bit count. What follows, "Order #7" included, is image data, and the order before it must
  // survive.
  QTest::newRow("a job cut off inside an image's data")
      << job(order + bytes({0x1d, 'v', '0', 0, 0xff, 0xff, 0xff, 0xff}) + "Order #7") << QStringList{"21"};
  // This form of barcode runs up to a NUL, and none comes. The reader has to give up waiting
  // within the 300 stars, or the order after them would be lost.
  QTest::newRow("a barcode never ended by NUL swallows only its own length")
      << job(bytes({0x1d, 'k', 4}) + std::string(300, '*') + order) << QStringList{"21"};
  // The literals are split because a hex escape takes all the hex digits that follow: "\x01de"
  // would be read as one escape.
  QTest::newRow("control bytes and an unknown ESC inside text")
      << job("Or\x01" "der #\x07" "3" + bytes({0x1b, 'z'}) + "\n") << QStringList{"3"};
  // 0xC3 opens a two-byte character that 0x28 cannot continue, and 0xFF occurs nowhere in UTF-8.
  // Neither may hide the number between them.
  QTest::newRow("invalid UTF-8 is shown, never trusted")
      << job("\xc3\x28 Order #8\xff\n") << QStringList{"8"};
  QTest::newRow("nothing but commands") << job(bytes({0x1b, '@', 0x1b, 't', 17}) + kCut) << QStringList{};
  QTest::newRow("a number too long for an order") << job("Order #1234567890123\n") << QStringList{"-"};
}

void EscPosReaderTest::damagedJobs() {
  QFETCH(QByteArray, job);
  QFETCH(QStringList, numbers);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t(job.size())})
    QCOMPARE(read_job(std::string_view(job.constData(), job.size()), chunk).numbers, numbers);
}

void EscPosReaderTest::statusAnswers_data() {
  QTest::addColumn<QByteArray>("job");
  QTest::addColumn<QByteArray>("answers");
  const auto b = [](std::initializer_list<int> v) {
    const std::string s = bytes(v);
    return QByteArray(s.data(), qsizetype(s.size()));
  };
  // One answer byte per request, in the order asked. Neither value is the fake printer's 0x1E, so
  // a test can tell the two sources apart.
  QTest::newRow("DLE EOT 1 to 4: online, cover shut, no error, paper")
      << b({0x10, 4, 1, 0x10, 4, 2, 0x10, 4, 3, 0x10, 4, 4}) << b({0x16, 0x12, 0x12, 0x12});
  QTest::newRow("GS r 1 and 49: paper present") << b({0x1d, 'r', 1, 0x1d, 'r', 49}) << b({0, 0});
  QTest::newRow("among text, in order") << b({'a', 0x10, 4, 1, 'b', 0x1d, 'r', 1}) << b({0x16, 0});
  // The image is 3 bytes by 1 line, exactly the length of the request it holds.
  QTest::newRow("inside an image: data, not a request")
      << b({0x1d, 'v', '0', 0, 3, 0, 1, 0, 0x10, 4, 1}) << QByteArray();
  QTest::newRow("requests that need no answer") << b({0x10, 5, 1, 0x10, 4, 9}) << QByteArray();
}

void EscPosReaderTest::statusAnswers() {
  QFETCH(QByteArray, job);
  QFETCH(QByteArray, answers);
  // In single bytes a request is spread over three feeds and must still be answered just once.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t(job.size())}) {
    const std::string got = read_job(std::string_view(job.constData(), job.size()), chunk).answers;
    QCOMPARE(QByteArray(got.data(), qsizetype(got.size())), answers);
  }
}

void EscPosReaderTest::patterns_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("number");  // empty: none; "!": the pattern is refused
  const QString fallback = QString::fromStdString(TicketNumber::kDefaultPattern);
  QTest::newRow("Order #417") << fallback << "Order #417" << "417";
  QTest::newRow("Order No. 417") << fallback << "ORDER NO. 417" << "417";
  QTest::newRow("Buyurtma № 417") << fallback << "Buyurtma № 417" << "417";
  QTest::newRow("Buyurtma #417") << fallback << "buyurtma #417" << "417";
  QTest::newRow("Заказ № 417") << fallback << "Заказ № 417" << "417";
  QTest::newRow("ЗАКАЗ №417") << fallback << "ЗАКАЗ №417" << "417";
  QTest::newRow("Chek № 417") << fallback << "Chek № 417" << "417";
  QTest::newRow("letters are capitals") << fallback << "Order #a17" << "A17";
  // "Reorder #5" contains "order #5", so the pattern must ask for a word to begin there.
  QTest::newRow("not inside another word") << fallback << "Reorder #5" << "";
  QTest::newRow("a total is no order") << fallback << "Total 417" << "";
  QTest::newRow("a pattern of the shop's own") << "Bon (\\d+)" << "Bon 12" << "12";
  // The first match captures "1/2", which is refused as an order number; the search then goes on
  // to "#7" instead of giving up.
  QTest::newRow("a capture that is no order number moves on")
      << "#(\\S+)" << "#1/2 #7" << "7";
  QTest::newRow("no capture group") << "Order \\d+" << "" << "!";
  QTest::newRow("two capture groups") << "(Order) (\\d+)" << "" << "!";
  QTest::newRow("not a pattern") << "Order (\\d+" << "" << "!";
}

void EscPosReaderTest::patterns() {
  QFETCH(QString, pattern);
  QFETCH(QString, text);
  QFETCH(QString, number);
  std::string why;
  const auto compiled = TicketNumber::compile(pattern.toStdString(), &why);
  // A refused pattern must come with a reason that fits on one line. There is nothing to search
  // with after that, so the row ends here.
  if (number == "!") {
    QVERIFY(!compiled);
    QVERIFY(!why.empty() && why.find('\n') == std::string::npos);
    return;
  }
  QVERIFY2(compiled, why.c_str());
  QCOMPARE(QString::fromStdString(compiled->find(text.toStdString()).value_or("")), number);
}

QTEST_GUILESS_MAIN(EscPosReaderTest)
#include "escpos_reader_test.moc"
