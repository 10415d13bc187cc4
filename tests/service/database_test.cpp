// The database file: one from the previous version opens with its queue; one damaged before
// a start, removed or replaced while serving, opened by a second service, failing writes, or a
// shared-memory file that cannot be used must never cost an acknowledged order or the service.

#include "queue_client.h"
#include "service_process.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <sys/resource.h>

#include <functional>

// Runs the service as a child process on a database file in a temporary directory and interferes
// with that file before a start or while it is serving. Requests go over HTTP, and the checks read
// status codes, the queue, the log, exit codes and, for damage, the bytes on disk. Where the
// service has to come back, a second process opens the same path to show what really reached the
// file. init() must run first, because the path comes from its directory.
class DatabaseTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void previousVersionOpensWithItsQueue_data();
  void previousVersionOpensWithItsQueue();
  void damagedFileStopsStartUp_data();
  void damagedFileStopsStartUp();
  void fileGoneWhileServing_data();
  void fileGoneWhileServing();
  void secondServiceOnTheSameFileIsRefused();
  void failingWritesAreAnsweredNotFatal();
  void sharedMemoryFileIsNeverUsed();

 private:
  QString db_path() const { return dir_->filePath("queue.sqlite3"); }
  // A clean database with the given orders waiting, closed by a clean stop.
  void make_database(const QStringList& numbers);

  std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

constexpr int kPageSize = 4096;  // SQLite's default, which the service keeps

QByteArray file_digest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// ReadWrite leaves the bytes around the written range alone, where WriteOnly would truncate the
// file. It also creates a missing file, which sharedMemoryFileIsNeverUsed() needs.
bool overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

// Same bytes on every run, so that a failure can be repeated.
QByteArray noise(int size) {
  QRandomGenerator generator(20261216);
  QByteArray bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
  return bytes;
}

// A program that cannot be started gives -2, so callers comparing with 0 treat a missing tool like
// a failed one.
int run(const QString& program, const QStringList& arguments) {
  return QProcess::execute(program, arguments);
}

}  // namespace

// Qt Test calls this before each test function and each data row, so damage done by one row cannot
// reach the next.
void DatabaseTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
}

void DatabaseTest::make_database(const QStringList& numbers) {
  ServiceProcess service(on_free_port(db_path(), {"--ready-ttl", "0"}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  for (const QString& number : numbers) QCOMPARE(client.add(number.toStdString()).status, 201);
  QCOMPARE(service.stop(), 0);
}

void DatabaseTest::previousVersionOpensWithItsQueue_data() {
  QTest::addColumn<int>("schema");
  QTest::newRow("before undo") << 1;
  QTest::newRow("before the queue's version") << 2;
}

void DatabaseTest::previousVersionOpensWithItsQueue() {
  QFETCH(int, schema);
  {
    // The file as that version wrote it.
    SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE orders (number TEXT PRIMARY KEY NOT NULL, seq INTEGER NOT NULL,"
            " ready_at_ms INTEGER)");
    // C3 became ready 1 ms after the epoch, long past any time limit; the start below passes a
    // ready TTL of 0 and still expects it among the done orders.
    db.exec("INSERT INTO orders VALUES ('A1', 1, NULL), ('B2', 3, NULL), ('C3', 2, 1)");
    if (schema >= 2) {
      db.exec("CREATE TABLE changes (id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT NOT NULL,"
              " kind INTEGER NOT NULL, at_ms INTEGER NOT NULL, before_seq INTEGER,"
              " before_ready_at_ms INTEGER, undone INTEGER NOT NULL DEFAULT 0)");
      db.exec("CREATE INDEX changes_by_number ON changes (number, id)");
      db.exec("INSERT INTO changes (number, kind, at_ms, before_seq) VALUES ('B2', 0, 1, 3)");
    }
    db.exec("PRAGMA application_id=" + std::to_string(0x4F425131));
    db.exec("PRAGMA user_version=" + std::to_string(schema));
  }
  ServiceProcess service(on_free_port(db_path(), {"--ready-ttl", "0"}));
  QVERIFY2(service.start(), service.log().constData());
  QueueClient client(service.port());
  QCOMPARE(client.queue(), (Queue{{"A1", "B2"}, {"C3"}}));
  const std::int64_t version = client.version();
  // Neither old schema stores a queue version, so the service has to supply one for such a file.
  QVERIFY(version > 0);
  QCOMPARE(client.add("A1").status, 409);
  const Answer ready = client.ready("A1");
  QCOMPARE(ready.status, 200);
  const auto change = nlohmann::json::parse(ready.body.toStdString())["change"];
  QCOMPARE(client.send("POST", "/api/v1/undo", nlohmann::json{{"change", change}}.dump(),
                       {{"Content-Type", "application/json"}})
               .status,
           200);
  QCOMPARE(client.queue(), (Queue{{"A1", "B2"}, {"C3"}}));
  // The refused add counts for nothing, while ready and undo add one each: 7 would become 9.
  QCOMPARE(client.version(), version + 2);
}

void DatabaseTest::damagedFileStopsStartUp_data() {
  QTest::addColumn<qint64>("offset");
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("random bytes after the first page") << qint64{kPageSize} << noise(128);
  // A SQLite b-tree page header takes 8 bytes on a leaf and 12 on an interior page, so 12 zeros
  // cover either.
  QTest::newRow("zeroed page header") << qint64{kPageSize} << QByteArray(12, '\0');
  QTest::newRow("random bytes in the number index") << qint64{2 * kPageSize} << noise(128);
}

void DatabaseTest::damagedFileStopsStartUp() {
  QFETCH(qint64, offset);
  QFETCH(QByteArray, bytes);
  QStringList numbers;
  for (int i = 190; i < 260; ++i) numbers << QString("C%1").arg(i);
  make_database(numbers);
  // The last row needs 2 * 4096 + 128 = 8320 bytes; in a shorter file the write would extend it
  // instead of damaging stored data.
  QVERIFY(QFile(db_path()).size() >= offset + bytes.size());
  QVERIFY(overwrite(db_path(), offset, bytes));
  const QByteArray damaged = file_digest(db_path());

  const Finished start = run_to_exit(on_free_port(db_path()));
  QCOMPARE(start.exit_code, 2);
  QVERIFY2(start.out.isEmpty(), start.out.constData());
  QCOMPARE(start.err.count('\n'), 1);
  QVERIFY2(start.err.contains("damaged"), start.err.constData());
  // A refused start must leave the file byte for byte as it was found.
  QCOMPARE(file_digest(db_path()), damaged);
}

void DatabaseTest::fileGoneWhileServing_data() {
  QTest::addColumn<std::function<bool(const QString&)>>("act");
  // The explicit std::function gives the cell exactly the column's type; a bare lambda has a type
  // of its own.
  QTest::newRow("database and log removed") << std::function([](const QString& path) {
    return QFile::remove(path) && QFile::remove(path + "-wal");
  });
  QTest::newRow("log removed") << std::function([](const QString& path) {
    return QFile::remove(path + "-wal");
  });
  // QFile::copy does not overwrite, so mv renames the copy over the path. The content is the same,
  // but it is a different file from the one the service has open.
  QTest::newRow("database replaced by a copy") << std::function([](const QString& path) {
    return QFile::copy(path, path + ".copy") && run("mv", {path + ".copy", path}) == 0;
  });
}

void DatabaseTest::fileGoneWhileServing() {
  QFETCH(std::function<bool(const QString&)>, act);
  const QStringList arguments = on_free_port(db_path());
  {
    ServiceProcess service(arguments);
    QVERIFY(service.start());
    QueueClient client(service.port());
    QCOMPARE(client.add("A1").status, 201);
    QVERIFY(act(db_path()));

    // Two rounds show that the refusal lasts and covers reads too; three requests each make the
    // six log lines counted below.
    for (int attempt = 0; attempt < 2; ++attempt) {
      QCOMPARE(client.add("B2").status, 503);
      QCOMPARE(client.ready("A1").status, 503);
      QCOMPARE(client.send("GET", "/api/v1/queue", "", {}).status, 503);
    }
    // The log line follows the answer.
    QTRY_COMPARE(service.log().count("503 "), 6);
    QVERIFY2(service.log().contains("restart"), service.log().constData());
    QCOMPARE(service.stop(), 0);
  }
  // Whatever the path holds now is opened and consistent; what was refused is not in it.
  ServiceProcess restarted(arguments);
  QVERIFY2(restarted.start(), restarted.log().constData());
  QueueClient client(restarted.port());
  bool ok = false;
  const Queue queue = client.queue(&ok);
  QVERIFY(ok);
  // Whether A1 is still there depends on the row, since removing both files leaves nothing to
  // recover, so only the refused changes are checked.
  QVERIFY(!queue.wait.contains("B2") && queue.done.isEmpty());
  QCOMPARE(client.add("C3").status, 201);
  QCOMPARE(client.queue().wait.count("C3"), 1);
}

void DatabaseTest::secondServiceOnTheSameFileIsRefused() {
  ServiceProcess first(on_free_port(db_path()));
  QVERIFY(first.start());
  QueueClient client(first.port());
  QCOMPARE(client.add("A1").status, 201);

  // This one asks for a free port of its own, so that the clash is over the file.
  const Finished second = run_to_exit(on_free_port(db_path()));
  QCOMPARE(second.exit_code, 2);
  QCOMPARE(second.err.count('\n'), 1);
  QVERIFY2(second.err.contains("in use"), second.err.constData());
  QCOMPARE(client.add("B2").status, 201);
  QCOMPARE(client.queue(), (Queue{{"A1", "B2"}, {}}));
}

void DatabaseTest::failingWritesAreAnsweredNotFatal() {
  const QStringList arguments = on_free_port(db_path(), {"--ready-ttl", "0"});
  QStringList acknowledged;
  {
    ServiceProcess service(arguments);
    QVERIFY(service.start());
    QueueClient client(service.port());
    // Writes past this size fail with EFBIG (and, unless ignored, SIGXFSZ would kill).
    const rlimit limit{64 * 1024, RLIM_INFINITY};
    // Only the soft limit drops. The hard one stays unlimited, so the soft limit can be raised
    // again below without extra privileges.
    QCOMPARE(prlimit(static_cast<pid_t>(service.pid()), RLIMIT_FSIZE, &limit, nullptr), 0);

    int status = 201;
    // A frame in SQLite's log takes 24 + 4096 bytes after a 32-byte file header: 15 frames end at
    // 61832, and a 16th would end at 65952, past the limit of 65536. A log that keeps growing
    // therefore fails long before 200 orders.
    for (int i = 0; i < 200 && status == 201; ++i) {
      const QString number = QString("N%1").arg(i);
      status = client.add(number.toStdString()).status;
      if (status == 201) acknowledged << number;
    }
    QCOMPARE(status, 503);
    QTRY_VERIFY2(service.log().contains("503 POST"), service.log().constData());
    // The order answered with 503 is not in the list: refused must mean not stored, and reads must
    // work while writes fail.
    QCOMPARE(client.queue(), (Queue{acknowledged, {}}));

    // Room again: the service goes on without a restart.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    QCOMPARE(prlimit(static_cast<pid_t>(service.pid()), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    QCOMPARE(client.add("LAST").status, 201);
    acknowledged << "LAST";
    QCOMPARE(service.stop(), 0);
  }
  ServiceProcess restarted(arguments);
  QVERIFY2(restarted.start(), restarted.log().constData());
  QCOMPARE(QueueClient(restarted.port()).queue(), (Queue{acknowledged, {}}));
}

void DatabaseTest::sharedMemoryFileIsNeverUsed() {
  const QString shm = db_path() + "-shm";
  ServiceProcess service(on_free_port(db_path()));
  QVERIFY(service.start());
  QueueClient client(service.port());
  QCOMPARE(client.add("A1").status, 201);
  // SQLite in WAL mode normally keeps a -shm file beside the database; none may appear even after
  // a write.
  QVERIFY(!QFile::exists(shm));

  // What another process may do to such a file: nothing of it may reach the service.
  QVERIFY(overwrite(shm, 0, noise(32 * 1024)));
  // An immutable file can be neither written nor deleted. Setting the flag needs privileges and a
  // file system that supports it, so a failure only warns.
  if (run("chattr", {"+i", shm}) != 0) QWARN("chattr +i is not available here; the file stays mutable");
  // The guard also runs when a failed QCOMPARE returns early; with the flag still set,
  // QTemporaryDir could not delete the file.
  const auto unlock = qScopeGuard([&shm] { run("chattr", {"-i", shm}); });
  QCOMPARE(client.add("B2").status, 201);
  QCOMPARE(client.ready("A1").status, 200);
  QCOMPARE(client.queue(), (Queue{{"B2"}, {"A1"}}));
  QCOMPARE(service.stop(), 0);

  // Where the flag was set, the noise still lies beside the database during this start.
  ServiceProcess restarted(on_free_port(db_path()));
  QVERIFY2(restarted.start(), restarted.log().constData());
  QCOMPARE(QueueClient(restarted.port()).queue(), (Queue{{"B2"}, {"A1"}}));
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "database_test.moc"
