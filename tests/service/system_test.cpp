// The update engine's routes against the real service, with a script in the engine's place
// that answers as the image's does: the running version and the update's state, a refused
// file that leaves nothing behind, an accepted one installed with its progress, one update at
// a time, the route table's rules on who may call, and the restart, asked for or at a quiet
// moment.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using nlohmann::json;

namespace {

const std::string kToken = "the-box-token-0123456789";
constexpr std::size_t kMiB = std::size_t{1024} * 1024;
const httplib::Headers kUpload{{"Authorization", "Bearer " + kToken},
                               {"Content-Type", "application/octet-stream"}};
const std::string kRolledBack =
    R"({"version":"1.0.0","slot":"B","update":{"state":"rolled-back","version":"2.0.0","reason":"the board did not start"}})";
const std::string kInstalled =
    R"({"version":"1.0.0","slot":"A","update":{"state":"installed","version":"3.0.0","reason":""}})";

void write_file(const QString& path, const std::string& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content.data(), static_cast<qint64>(content.size()));
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

bool eventually(const std::function<bool()>& holds, int within_ms = 5000) {
  const QDeadlineTimer deadline(within_ms);
  while (!holds()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

// An update file as the fake engine reads it: its first line says what to do with it, and
// the rest makes it large enough to come in many pieces.
std::string update_file(const std::string& first_line, std::size_t size = 3 * kMiB) {
  std::string file = first_line + "\n";
  file.resize(size, 'x');
  return file;
}

// One machine: its folder, token file and queue, and the fake engine's calls and state.
class Box {
 public:
  explicit Box(bool engine = true, const QStringList& extra = {}) : engine_(engine) {
    write_file(dir_.filePath("token"), kToken + "\n");
    QStringList arguments =
        on_free_port(dir_.filePath("queue.sqlite3"), {"--token-file", dir_.filePath("token")});
    if (engine) arguments << "--update-command" << FAKE_UPDATE_ENGINE;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FAKE_UPDATE_ENGINE_DIR", dir_.path());
    service_ = std::make_unique<ServiceProcess>(arguments + extra, environment);
  }

  // Once the engine was asked its status, as the service does at start: a test that ends
  // sooner would see the call come into a folder that is being removed.
  bool start() {
    return service_->start() &&
           (!engine_ || eventually([this] { return calls().contains("status"); }));
  }
  ServiceProcess& service() { return *service_; }
  QueueClient client() { return QueueClient(service_->port()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  // What status says from now on.
  void say_status(const std::string& status) { write_file(path("status"), status); }
  // While held, the fake engine's install waits after each progress line.
  void hold_install(bool held) {
    if (held)
      write_file(path("hold"), "");
    else
      QFile::remove(path("hold"));
  }

  QStringList calls() {
    QFile file(path("calls"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // The engine's calls but its status reads, which come when the service likes.
  QStringList changes() {
    QStringList kept = calls();
    kept.removeAll("status");
    return kept;
  }
  bool upload_left() const { return QFile::exists(dir_.filePath("queue.update-upload")); }

  json system() {
    const Answer answer = client().send("GET", "/api/v1/system", "", {});
    return answer.status == 200 ? json::parse(answer.body.toStdString(), nullptr, false) : json();
  }
  std::string state() { return system()["update"].value("state", ""); }
  Answer send_update(const std::string& file, const std::string& query = "") {
    return client().send("POST", "/api/v1/system/update" + query, file, kUpload);
  }

 private:
  QTemporaryDir dir_;
  bool engine_;
  std::unique_ptr<ServiceProcess> service_;
};

std::string error_of(const Answer& answer) {
  return json::parse(answer.body.toStdString(), nullptr, false).value("error", "");
}

std::string own_version() {
  const Finished finished = run_to_exit({"--version"});
  return finished.out.trimmed().split(' ').value(1).toStdString();
}

}  // namespace

class SystemTest : public QObject {
  Q_OBJECT

 private slots:
  void answersTheRunningSystem_data();
  void answersTheRunningSystem();
  void withoutAnEngineTakesNoUpdate();
  void refusedFileChangesNothing_data();
  void refusedFileChangesNothing();
  void acceptedFileIsInstalled_data();
  void acceptedFileIsInstalled();
  void whoMayCall_data();
  void whoMayCall();
  void uploadNotWholeLeavesNothing_data();
  void uploadNotWholeLeavesNothing();
  void restartsWhenAsked();
  void restartsByItselfAtAQuietMoment();
};

void SystemTest::answersTheRunningSystem_data() {
  QTest::addColumn<bool>("engine");
  QTest::addColumn<QString>("status");  // what the engine's status prints
  QTest::addColumn<QString>("expected");

  const QString own = QString::fromStdString(own_version());
  QTest::newRow("no engine")
      << false << ""
      << R"({"version":")" + own +
             R"(","slot":null,"update":{"state":"none","version":"","reason":""}})";
  QTest::newRow("nothing new")
      << true << ""
      << R"({"version":"1.0.0","slot":"A","update":{"state":"none","version":"","reason":""}})";
  QTest::newRow("rolled back")
      << true << QString::fromStdString(kRolledBack)
      << R"({"version":"1.0.0","slot":"B","update":{"state":"rolled-back","version":"2.0.0","reason":"the board did not start"}})";
  // What the engine says is no more trusted than any other outside input.
  QTest::newRow("an engine that talks nonsense")
      << true << "slot A, all fine"
      << R"({"version":")" + own +
             R"(","slot":null,"update":{"state":"none","version":"",)"
             R"("reason":"the update engine does not answer: its status is not a JSON object with an update"}})";
  // Kept only as far as its first 64 KiB, which are no status.
  QTest::newRow("an engine that talks on and on")
      << true << QString(4 * 1024 * 1024, 'x')
      << R"({"version":")" + own +
             R"(","slot":null,"update":{"state":"none","version":"",)"
             R"("reason":"the update engine does not answer: its status is not a JSON object with an update"}})";
  QTest::newRow("a state of its own")
      << true
      << R"({"version":"1.0.0","slot":"A","update":{"state":"installing","version":"","reason":""}})"
      << R"({"version":")" + own +
             R"(","slot":null,"update":{"state":"none","version":"",)"
             R"("reason":"the update engine does not answer: its status gives no known update state"}})";
}

void SystemTest::answersTheRunningSystem() {
  QFETCH(bool, engine);
  QFETCH(QString, status);
  QFETCH(QString, expected);
  Box box(engine);
  if (!status.isEmpty()) box.say_status(status.toStdString());
  QVERIFY(box.start());
  const Answer answer = box.client().send("GET", "/api/v1/system", "", {});
  QCOMPARE(answer.status, 200);
  QCOMPARE(QString::fromUtf8(answer.body), expected);
}

void SystemTest::withoutAnEngineTakesNoUpdate() {
  Box box(false);
  QVERIFY(box.start());
  // Small enough to be sent whole before the early refusal closes the connection.
  const Answer update = box.send_update(update_file("version 2.0.0", kMiB / 16));
  QCOMPARE(update.status, 501);
  QCOMPARE(error_of(update), std::string("this machine takes no updates: it has no update engine"));
  QVERIFY(!box.upload_left());
  QCOMPARE(box.client()
               .send("POST", "/api/v1/system/restart", "{}",
                     {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}})
               .status,
           501);
}

void SystemTest::refusedFileChangesNothing_data() {
  QTest::addColumn<QByteArray>("said");  // by the engine, on stderr
  QTest::addColumn<QString>("reason");
  QTest::newRow("not signed") << QByteArray("the file is not signed by this box's key")
                              << "the file is not signed by this box's key";
  QTest::newRow("bytes that are not UTF-8, and a control")
      << QByteArray("the file is \xff damaged\x1b[2J") << "the file is ? damaged?[2J";
}

void SystemTest::refusedFileChangesNothing() {
  QFETCH(QByteArray, said);
  QFETCH(QString, reason);
  Box box;
  QVERIFY(box.start());
  const std::string file = update_file("refuse: " + said.toStdString());
  const Answer answer = box.send_update(file);
  QCOMPARE(answer.status, 422);
  QCOMPARE(QString::fromStdString(error_of(answer)), reason);
  QCOMPARE(box.changes(), QStringList{"check " + QString::number(file.size()) + " "});
  QVERIFY(!box.upload_left());
  QCOMPARE(box.state(), std::string("none"));
  // The place is free again.
  QCOMPARE(box.send_update(file).status, 422);
}

void SystemTest::acceptedFileIsInstalled_data() {
  QTest::addColumn<QString>("firstLine");
  QTest::addColumn<QString>("query");
  QTest::addColumn<QString>("passed");  // what check and install are given beside the file
  QTest::addColumn<QString>("state");
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("reason");

  QTest::newRow("a newer one") << "version 2.0.0"
                               << ""
                               << ""
                               << "installed"
                               << "2.0.0"
                               << "";
  QTest::newRow("an older one, allowed") << "version 0.9.0"
                                         << "?allow-older=true"
                                         << "--allow-older"
                                         << "installed"
                                         << "0.9.0"
                                         << "";
  QTest::newRow("its installation fails") << "fail: the other slot could not be written"
                                          << ""
                                          << ""
                                          << "failed"
                                          << ""
                                          << "the other slot could not be written";
}

void SystemTest::acceptedFileIsInstalled() {
  QFETCH(QString, firstLine);
  QFETCH(QString, query);
  QFETCH(QString, passed);
  QFETCH(QString, state);
  QFETCH(QString, version);
  QFETCH(QString, reason);
  Box box;
  QVERIFY(box.start());
  box.hold_install(true);
  const std::string file = update_file(firstLine.toStdString());
  const Answer answer = box.send_update(file, query.toStdString());
  QCOMPARE(answer.status, 202);
  QVERIFY(eventually([&] { return box.system()["update"].value("progress", 0.0) == 0.25; }));
  QCOMPARE(box.state(), std::string("installing"));

  // One at a time, and no restart in the middle of it.
  QCOMPARE(box.send_update(update_file("version 4.0.0", kMiB / 16)).status, 409);
  QCOMPARE(box.client()
               .send("POST", "/api/v1/system/restart", "{}",
                     {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}})
               .status,
           409);

  box.hold_install(false);
  QVERIFY(eventually([&] { return box.state() != "installing"; }));
  const json update = box.system()["update"];
  QCOMPARE(QString::fromStdString(update.value("state", "")), state);
  QCOMPARE(QString::fromStdString(update.value("version", "")), version);
  QCOMPARE(QString::fromStdString(update.value("reason", "")), reason);
  QVERIFY(!update.contains("progress"));
  // The whole file reached the engine, and is gone once it is done with it.
  const QString size = QString::number(file.size());
  QCOMPARE(box.changes(),
           (QStringList{"check " + size + " " + passed, "install " + size + " " + passed}));
  QVERIFY(!box.upload_left());
}

void SystemTest::whoMayCall_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("request");  // method and path
  QTest::addColumn<bool>("token");
  QTest::addColumn<int>("status");

  QTest::newRow("this machine reads") << "127.0.0.1"
                                      << "GET /api/v1/system" << false << 200;
  QTest::newRow("elsewhere reads without the token") << "127.0.0.2"
                                                     << "GET /api/v1/system" << false << 401;
  QTest::newRow("elsewhere reads with it") << "127.0.0.2"
                                           << "GET /api/v1/system" << true << 200;
  QTest::newRow("this machine updates without it") << "127.0.0.1"
                                                   << "POST /api/v1/system/update" << false << 401;
  QTest::newRow("elsewhere updates without it") << "127.0.0.2"
                                                << "POST /api/v1/system/update" << false << 401;
  QTest::newRow("elsewhere restarts without it") << "127.0.0.2"
                                                 << "POST /api/v1/system/restart" << false << 401;
}

// Refused before the file is taken in: nothing reaches the disk or the engine.
void SystemTest::whoMayCall() {
  QFETCH(QString, from);
  QFETCH(QString, request);
  QFETCH(bool, token);
  QFETCH(int, status);
  Box box;
  QVERIFY(box.start());
  const bool update = request.endsWith("update");
  const std::string body = update ? update_file("version 2.0.0", kMiB / 16) : "";
  RawConnection connection(box.service().port(), 0, from.toStdString());
  connection.send(request.toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                  (token ? "Authorization: Bearer " + kToken + "\r\n" : "") +
                  (update ? "Content-Type: application/octet-stream\r\n"
                          : "Content-Type: application/json\r\n") +
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  connection.read(5000, "\r\n\r\n");
  QCOMPARE(connection.status(), status);
  QCOMPARE(box.changes(), QStringList());
  QVERIFY(!box.upload_left());
}

void SystemTest::uploadNotWholeLeavesNothing_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<int>("status");  // 0: no answer, the connection is cut
  QTest::newRow("declared larger than 2 GiB") << "too large" << 413;
  // Room on the disk is made or refused before the file comes.
  QTest::newRow("of no declared length") << "chunked" << 411;
  QTest::newRow("cut off half way") << "cut off" << 0;
}

void SystemTest::uploadNotWholeLeavesNothing() {
  QFETCH(QString, how);
  QFETCH(int, status);
  Box box;
  QVERIFY(box.start());
  const std::string body = update_file("version 2.0.0", kMiB);
  const std::uint64_t declared =
      how == "too large" ? (std::uint64_t{2} << 30) + 1 : 2 * body.size();
  const std::string length = how == "chunked"
                                 ? "Transfer-Encoding: chunked\r\n\r\n100000\r\n"
                                 : "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
  {
    RawConnection connection(box.service().port());
    connection.send(
        "POST /api/v1/system/update HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
        kToken + "\r\nContent-Type: application/octet-stream\r\n" + length + body);
    if (status) {
      connection.read(5000, "\r\n\r\n");
      QCOMPARE(connection.status(), status);
    } else {
      QVERIFY(eventually([&] { return box.upload_left(); }));
    }
  }
  QVERIFY(eventually([&] { return !box.upload_left(); }));
  QCOMPARE(box.changes(), QStringList());
  // Its place is free for the next.
  QCOMPARE(box.send_update(update_file("refuse: the file is damaged")).status, 422);
}

void SystemTest::restartsWhenAsked() {
  Box box;
  QVERIFY(box.start());
  const Answer answer = box.client().send(
      "POST", "/api/v1/system/restart", "{}",
      {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}});
  QCOMPARE(answer.status, 202);
  QVERIFY(eventually([&] { return box.changes() == QStringList{"restart"}; }));
}

// The quiet shortened to a second; the rule itself is quiet_moment_test's.
void SystemTest::restartsByItselfAtAQuietMoment() {
  Box box(true, {"--restart-quiet", "1s"});
  box.say_status(kInstalled);
  QVERIFY(box.start());
  const httplib::Headers token{{"Authorization", "Bearer " + kToken}};
  QCOMPARE(box.client().add("A1", token).status, 201);
  QTest::qWait(2500);
  QCOMPARE(box.changes(), QStringList());
  QCOMPARE(box.client().ready("A1", token).status, 200);
  QVERIFY(eventually([&] { return box.changes() == QStringList{"restart"}; }));
}

QTEST_GUILESS_MAIN(SystemTest)
#include "system_test.moc"
