// Backup and restore through the real service: a backup taken on one box and put back on
// another, on the System tab's route and with `queue-service restore`, carries the queue, the
// history, the board settings and the devices over, so that a tablet's token works unchanged;
// what is no whole backup is refused with one line, and changes nothing.

#include "access/secret_digest.h"
#include "access/terminal_codes.h"
#include "queue_client.h"
#include "service_process.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>

using nlohmann::json;

namespace {

// Each test starts with fill(), which runs a real service process, gives it a queue, a history,
// settings and a paired device, and keeps the backup bytes beside a JSON snapshot of what the
// service then serves. The backup, whole or spoiled, goes to a box by POST or by the restore
// command, and the two data-driven tests then take Box::state() again and compare it with the
// snapshot. A Box ties its service to its own temporary folder, so two can run side by side and
// one can be started again on the same files.
const std::string kSettings = R"({"ready-label":"Olib keting","scale":1.5})";

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

httplib::Headers upload(const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"Content-Type", "application/octet-stream"}};
}

// A failed QVERIFY returns from this helper alone: it marks the test as failed, but the caller
// runs on. The owner-only permissions matter for the token file, which the service refuses when
// other users can read it.
void write_file(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One machine: a folder with its config file, its token file and its queue.
class Box {
 public:
  // Port 0 lets the system choose a free port, so boxes don't collide. The two file names are
  // relative and are looked up from the config file's folder, which keeps each box inside dir_.
  explicit Box(const std::string& token) : token_(token) {
    write_file(dir_.filePath("token"), QByteArray::fromStdString(token + "\n"));
    write_file(config(), "listen = 127.0.0.1:0\ndb = queue.sqlite3\ntoken-file = token\n");
  }

  QString config() const { return dir_.filePath("queue-service.conf"); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  const std::string& token() const { return token_; }

  // Can be called again after a stop or a kill: the new process object replaces the old one, while
  // the folder, and so the database and token, stay. It must run before service() or client(),
  // which dereference service_.
  bool start() {
    service_ = std::make_unique<ServiceProcess>(QStringList{"--config", config()});
    return service_->start();
  }
  ServiceProcess& service() { return *service_; }
  // Made afresh at each call, since with port 0 a restarted service may listen on another port
  // than an earlier client was given.
  QueueClient client() { return QueueClient(service_->port()); }

  // A device paired with a code that `queue-service pair` printed; its own token.
  std::string pair_device() {
    const std::string code = "a-code-from-the-terminal";
    // The code's digest goes straight into the file beside the database, in place of a run of the
    // pair command; the request below then sends the code itself.
    queue_service::write_terminal_codes(
        queue_service::terminal_codes_path(path("queue.sqlite3").toStdString()),
        {{queue_service::sha256(code), std::numeric_limits<std::int64_t>::max() / 2, false}}, 0,
        std::nullopt);
    const Answer answer = client().send("POST", "/api/v1/devices",
                                        json{{"code", code}, {"name", "Kitchen tablet"}}.dump(),
                                        {{"Content-Type", "application/json"}});
    // A reply object without a token gives an empty string, which fill() turns into a failure.
    return json::parse(answer.body.toStdString(), nullptr, false).value("token", "");
  }

  // What a restore must carry over, as this box serves it now to a holder of `token`.
  json state(const std::string& token) {
    // The history and the queue are read without a token, the settings and devices with one, so
    // `token` must be one that the box accepts at that moment.
    QueueClient reader = client();
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    const Answer history =
        reader.send("GET", "/api/v1/history.csv?from=" + today + "&to=" + today, "", {});
    const Answer settings = reader.send("GET", "/api/v1/settings", "", bearer(token));
    const json devices = json::parse(reader.send("GET", "/api/v1/devices", "", bearer(token)).body.toStdString(),
                                     nullptr, false);
    const Queue queue = reader.queue();
    json names = json::array();
    // Only the names are kept, in the order served, so other fields of a device play no part in
    // the comparison.
    for (const json& device : devices.value("devices", json::array())) names.push_back(device.value("name", ""));
    return {{"wait", queue.wait.join(' ').toStdString()},
            {"done", queue.done.join(' ').toStdString()},
            {"history", history.body.toStdString()},
            {"settings", json::parse(settings.body.toStdString(), nullptr, false)},
            {"devices", names}};
  }

 private:
  // Members are destroyed in reverse order, so the process object goes before the folder it works
  // in is removed.
  QTemporaryDir dir_;
  std::string token_;
  std::unique_ptr<ServiceProcess> service_;
};

// A box with a queue, a history, settings and a paired device, and its backup.
struct OldBox {
  Box box{"the-old-box-token-0123456789"};
  std::string device_token;
  QByteArray backup;
  json state;
};

// Leaves A1 waiting, B2 ready and C3 only in the history, so each part of the snapshot has
// something in it. The checks here return from fill() alone, so callers must look at
// currentTestFailed() before they use `old`.
void fill(OldBox& old) {
  QVERIFY(old.box.start());
  QueueClient client = old.box.client();
  for (const char* number : {"A1", "B2", "C3"}) QCOMPARE(client.add(number, bearer(old.box.token())).status, 201);
  QCOMPARE(client.ready("B2", bearer(old.box.token())).status, 200);
  QCOMPARE(client.remove("C3", bearer(old.box.token())).status, 200);
  QCOMPARE(client.send("PUT", "/api/v1/settings", kSettings,
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + old.box.token()}})
               .status,
           200);
  // Pairing comes before the backup is taken, or the backup could not hold the tablet.
  old.device_token = old.box.pair_device();
  QVERIFY(!old.device_token.empty());
  // Open to this machine, as the nightly copy takes it.
  const Answer answer = client.send("GET", "/api/v1/backup", "", {});
  QCOMPARE(answer.status, 200);
  QCOMPARE(answer.content_type, QByteArray("application/octet-stream"));
  old.backup = answer.body;
  // Nothing changes the queue between the backup and this snapshot, so the two describe the same
  // state.
  old.state = old.box.state(old.box.token());
}

}  // namespace

class BackupTest : public QObject {
  Q_OBJECT

 private slots:
  void movesToANewBox_data();
  void movesToANewBox();
  void refusesWhatIsNoWholeBackup_data();
  void refusesWhatIsNoWholeBackup();
  void restoreWaitsForTheServiceToStop();
};

void BackupTest::movesToANewBox_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("the System tab, the service running") << "system tab";
  QTest::newRow("queue-service restore, the service stopped") << "stopped";
  // Its log still holds the last changes, which must not find their way into the backup's queue.
  QTest::newRow("queue-service restore, the service killed") << "killed";
}

void BackupTest::movesToANewBox() {
  QFETCH(QString, how);
  OldBox old;
  fill(old);
  QVERIFY(!QTest::currentTestFailed());
  // These three checks look at the snapshot itself: without them, two states that both lacked a
  // part would still compare equal at the end. C3 is on neither panel, so only the history can
  // show it.
  QCOMPARE(old.state["wait"].get<std::string>(), std::string("A1"));
  QVERIFY(old.state["devices"] == json::parse(R"(["paired before","Kitchen tablet"])"));
  QVERIFY(old.state["history"].get<std::string>().find("C3") != std::string::npos);

  Box box("the-new-box-token-0123456789");
  QVERIFY(box.start());
  // Gives the new box something to lose. A restore that merged instead of replacing would leave Z9
  // in the queue, and the comparison with the old state would fail.
  QCOMPARE(box.client().add("Z9", bearer(box.token())).status, 201);
  const qint64 pid = box.service().pid();
  if (how == "system tab") {
    const Answer answer = box.client().send("POST", "/api/v1/backup", old.backup.toStdString(),
                                            upload(box.token()));
    // 202 says the backup was accepted, not that it is in place, so the test waits for the service
    // to start again before it reads the state. The unchanged pid shows that this happens within
    // the same process.
    QCOMPARE(answer.status, 202);
    QVERIFY2(box.service().started_again(), box.service().log().constData());
    QCOMPARE(box.service().pid(), pid);
  } else {
    if (how == "killed") box.service().kill();
    else QCOMPARE(box.service().stop(), 0);
    const QString file = box.path("moved.backup");
    write_file(file, old.backup);
    // Run while no service is up on this box; otherwise the command refuses, as
    // restoreWaitsForTheServiceToStop() shows.
    const Finished restored = run_to_exit({"restore", file, "--config", box.config()});
    QVERIFY2(restored.exit_code == 0, restored.err.constData());
    QVERIFY(box.start());
  }

  // Read with the old box's token, as the new box's own is refused by now. json keeps object keys
  // sorted, so equal states give equal text, and a failure prints both.
  QCOMPARE(QString::fromStdString(box.state(old.box.token()).dump()),
           QString::fromStdString(old.state.dump()));
  // The tablets' tokens, the token file's and a paired device's, work unchanged; the new
  // box's own token is gone with the rest of what it held.
  QueueClient client = box.client();
  QCOMPARE(client.add("D4", bearer(old.device_token)).status, 201);
  QCOMPARE(client.add("E5", bearer(old.box.token())).status, 201);
  QCOMPARE(client.add("F6", bearer(box.token())).status, 401);
  QCOMPARE(QString::fromUtf8(read_file(box.path("token"))), QString::fromStdString(old.box.token() + "\n"));
}

// One `why` serves both ways in: it is looked for in the HTTP answer and in the command's error
// line.
void BackupTest::refusesWhatIsNoWholeBackup_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("why");
  QTest::newRow("a byte changed") << "damaged" << "the backup is damaged: its checksum does not match";
  QTest::newRow("half a file") << "half" << "the backup is incomplete";
  QTest::newRow("a queue's database") << "database" << "the file is not a backup of the order board";
  QTest::newRow("empty") << "empty" << "the file is not a backup of the order board";
  QTest::newRow("a later format") << "later" << "the backup is in a format this queue-service does not know";
}

void BackupTest::refusesWhatIsNoWholeBackup() {
  QFETCH(QString, kind);
  QFETCH(QString, why);
  OldBox old;
  fill(old);
  QVERIFY(!QTest::currentTestFailed());
  QByteArray bad = old.backup;
  // Flipping one bit guarantees a different byte, for example 0x41 becomes 0x61, while the length
  // and the opening line stay as they were.
  if (kind == "damaged") bad[bad.size() / 2] = char(bad[bad.size() / 2] ^ 0x20);
  else if (kind == "half") bad.truncate(bad.size() / 2);
  else if (kind == "database") bad = read_file(old.box.path("queue.sqlite3"));
  else if (kind == "empty") bad.clear();
  else if (kind == "later") bad.replace("order-board backup 1\n", "order-board backup 2\n");

  Box& box = old.box;
  const Answer answer = box.client().send("POST", "/api/v1/backup", bad.toStdString(), upload(box.token()));
  QCOMPARE(answer.status, 400);
  QVERIFY2(answer.body.contains(why.toUtf8()), answer.body.constData());
  QCOMPARE(QString::fromStdString(box.state(box.token()).dump()),
           QString::fromStdString(old.state.dump()));

  // The service must be down for the restore below, or the refusal would be for a running service,
  // with exit code 1 instead of 2. It also leaves the database file at rest, to be compared byte
  // for byte.
  QCOMPARE(box.service().stop(), 0);
  const QByteArray database = read_file(box.path("queue.sqlite3"));
  const QString file = box.path("bad.backup");
  write_file(file, bad);
  const Finished restored = run_to_exit({"restore", file, "--config", box.config()});
  QCOMPARE(restored.exit_code, 2);
  QCOMPARE(restored.err.count('\n'), 1);
  QVERIFY2(restored.err.contains(why.toUtf8()), restored.err.constData());
  QCOMPARE(read_file(box.path("queue.sqlite3")), database);
  QVERIFY(box.start());
  QCOMPARE(QString::fromStdString(box.state(box.token()).dump()),
           QString::fromStdString(old.state.dump()));
}

void BackupTest::restoreWaitsForTheServiceToStop() {
  OldBox old;
  fill(old);
  QVERIFY(!QTest::currentTestFailed());
  Box box("the-new-box-token-0123456789");
  QVERIFY(box.start());
  QCOMPARE(box.client().add("Z9", bearer(box.token())).status, 201);
  const QString file = box.path("moved.backup");
  write_file(file, old.backup);
  const Finished refused = run_to_exit({"restore", file, "--config", box.config()});
  // Exit code 1 tells a running service from an unusable backup, which gives 2; the backup here is
  // a whole one.
  QCOMPARE(refused.exit_code, 1);
  QVERIFY2(refused.err.contains("the service is running"), refused.err.constData());
  // The extra parentheses keep the commas inside the braces from being taken as separators of the
  // macro's arguments.
  QCOMPARE(box.client().queue(), (Queue{{"Z9"}, {}}));
}

QTEST_GUILESS_MAIN(BackupTest)
#include "backup_test.moc"
