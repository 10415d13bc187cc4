// The spool of jobs waiting for the printer: kept in the order they began, across a restart,
// bounded by count and by bytes with a reason for each refusal, and nothing left of a job not
// kept.

#include "printer/job_spool.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>

using queue_service::JobSpool;

class JobSpoolTest : public QObject {
  Q_OBJECT

 private slots:
  void bounds_data();
  void bounds();
  void restartKeepsOrderAndDropsDrafts();
  void aJobBegunFirstGoesFirst();
};

namespace {

std::optional<std::string> keep(JobSpool& spool, const std::string& bytes) {
  JobSpool::Draft draft = spool.begin();
  spool.append(draft, bytes);
  return spool.keep(std::move(draft));
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

QStringList files_in(const QString& directory) {
  return QDir(directory).entryList(QDir::Files, QDir::Name);
}

}  // namespace

void JobSpoolTest::bounds_data() {
  QTest::addColumn<int>("max_jobs");
  QTest::addColumn<int>("max_bytes");
  QTest::addColumn<QList<int>>("sizes");
  QTest::addColumn<QString>("kept");  // per job: k kept, r refused

  QTest::newRow("up to the count") << 2 << 1000 << QList<int>{10, 10, 10} << "kkr";
  QTest::newRow("up to the bytes, exactly") << 10 << 100 << QList<int>{60, 40, 1} << "kkr";
  QTest::newRow("a job larger than the room, then one that fits") << 10 << 100 << QList<int>{60, 41, 40}
                                                                  << "krk";
  QTest::newRow("one job larger than the whole spool") << 10 << 100 << QList<int>{101} << "r";
}

void JobSpoolTest::bounds() {
  QFETCH(int, max_jobs);
  QFETCH(int, max_bytes);
  QFETCH(QList<int>, sizes);
  QFETCH(QString, kept);
  QTemporaryDir dir;
  JobSpool spool(dir.filePath("spool").toStdString(), static_cast<std::size_t>(max_jobs),
                 static_cast<std::uint64_t>(max_bytes));
  QString got;
  for (const int size : sizes) {
    const auto refusal = keep(spool, std::string(static_cast<std::size_t>(size), 'x'));
    got += refusal ? 'r' : 'k';
    if (refusal) QVERIFY(!refusal->empty() && refusal->find('\n') == std::string::npos);
  }
  QCOMPARE(got, kept);
  QCOMPARE(files_in(dir.filePath("spool")).size(), kept.count('k'));
}

void JobSpoolTest::restartKeepsOrderAndDropsDrafts() {
  QTemporaryDir dir;
  const auto path = dir.filePath("spool").toStdString();
  {
    JobSpool spool(path);
    for (const char* job : {"first", "second", "third"}) QVERIFY(!keep(spool, job));
    spool.remove(*spool.oldest());
    JobSpool::Draft unfinished = spool.begin();  // a job still arriving when the service died
    spool.append(unfinished, "half a job");
    QCOMPARE(files_in(dir.filePath("spool")).size(), 3);
    // Ends without a destructor, as kill -9 would.
    QVERIFY(QFile::copy(QDir(dir.filePath("spool")).filePath(files_in(dir.filePath("spool")).last()),
                        dir.filePath("spool/draft-99")));
  }
  JobSpool spool(path);
  QCOMPARE(spool.jobs(), std::size_t{2});
  QCOMPARE(spool.bytes(), std::uint64_t{11});
  QStringList order;
  QVERIFY(!keep(spool, "fourth"));
  while (const auto oldest = spool.oldest()) {
    order << QString::fromStdString(contents(spool.path_of(*oldest)));
    spool.remove(*oldest);
  }
  QCOMPARE(order, (QStringList{"second", "third", "fourth"}));
  QVERIFY(files_in(dir.filePath("spool")).isEmpty());
}

// A job on its way to the printer while a later one is kept must not lose its place to it.
void JobSpoolTest::aJobBegunFirstGoesFirst() {
  QTemporaryDir dir;
  JobSpool spool(dir.filePath("spool").toStdString());
  JobSpool::Draft first = spool.begin();
  spool.append(first, "first");
  QVERIFY(!keep(spool, "second"));
  QVERIFY(!spool.keep(std::move(first)));
  QCOMPARE(contents(spool.path_of(*spool.oldest())), std::string("first"));
}

QTEST_GUILESS_MAIN(JobSpoolTest)
#include "job_spool_test.moc"
