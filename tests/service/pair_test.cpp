// queue-service pair: what it refuses (exit 2, one line, nothing written), whose its token
// file is, and how it edits the config file. The whole pairing of a device, with its QR code
// and a browser, is tests/service/pairing_e2e.mjs.

#include "config/config_settings.h"
#include "queue_client.h"
#include "service_process.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

class PairTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void refused_data();
  void refused();
  void listenAfterPairing_data();
  void listenAfterPairing();
  void tokenBelongsToTheServiceUser();
  void settingEdits_data();
  void settingEdits();
  void revokeWhileServing_data();
  void revokeWhileServing();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

constexpr uid_t kNobody = 65534;

void write_file(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
  QVERIFY(file.setPermissions(permissions));
}

QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

void PairTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
}

void PairTest::refused_data() {
  QTest::addColumn<QByteArray>("config");  // {dir} stands for the test's folder; none: no file
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("mentions");

  const QByteArray good = "listen = 127.0.0.1:8080\ndb = {dir}/queue.sqlite3\n";
  QTest::newRow("no config file") << QByteArray("none") << QStringList{"127.0.0.2"} << "config";
  QTest::newRow("no address") << good << QStringList{} << "shop's network";
  QTest::newRow("wildcard address") << good << QStringList{"0.0.0.0"} << "0.0.0.0";
  QTest::newRow("host name") << good << QStringList{"shop.local"} << "ADDRESS";
  QTest::newRow("IPv6 without brackets") << good << QStringList{"::1"} << "ADDRESS";
  QTest::newRow("port 0") << good << QStringList{"127.0.0.2:0"} << "ADDRESS";
  // A documentation address: binding to it fails here, and nothing is sent to it.
  QTest::newRow("not this machine's address") << good << QStringList{"192.0.2.1"} << "no address";
  QTest::newRow("unknown option") << good << QStringList{"127.0.0.2", "--bogus"} << "--bogus";
  QTest::newRow("broken listen in the config") << QByteArray("listen = nonsense\n")
                                               << QStringList{"127.0.0.2"} << "listen";
  QTest::newRow("queue folder missing") << QByteArray("db = {dir}/missing/queue.sqlite3\n")
                                        << QStringList{"127.0.0.2"} << "missing";
  QTest::newRow("token file open to other users")
      << good + "token-file = {dir}/open-token\n" << QStringList{"127.0.0.2"} << "other users";
  // Planted by whoever owns the folder: the file it leads to must not be shown.
  QTest::newRow("token file a link to a private file")
      << good + "token-file = {dir}/linked-token\n" << QStringList{"127.0.0.2"} << "symbolic link";
  if (::geteuid() == 0)  // only root can give a file to another user
    QTest::newRow("token file of another user")
        << good + "token-file = {dir}/foreign-token\n" << QStringList{"127.0.0.2"} << "belongs to user";
}

void PairTest::refused() {
  QFETCH(QByteArray, config);
  QFETCH(QStringList, arguments);
  QFETCH(QString, mentions);
  const QString config_path = dir_->filePath("queue-service.conf");
  config.replace("{dir}", dir_->path().toUtf8());
  if (config != "none") write_file(config_path, config, kOwnerOnly | QFile::ReadGroup);
  write_file(dir_->filePath("open-token"), "an-old-token-of-the-kitchen\n",
             kOwnerOnly | QFile::ReadOther);
  write_file(dir_->filePath("private"), "a-secret-of-another-kind\n", kOwnerOnly);
  QVERIFY(QFile::link(dir_->filePath("private"), dir_->filePath("linked-token")));
  write_file(dir_->filePath("foreign-token"), "a-secret-of-another-kind\n", kOwnerOnly);
  if (::geteuid() == 0)
    QVERIFY(::chown(QFile::encodeName(dir_->filePath("foreign-token")).constData(), kNobody, kNobody) == 0);

  const Finished run = run_to_exit(QStringList{"pair"} + arguments + QStringList{"--config", config_path});
  QCOMPARE(run.exit_code, 2);
  QVERIFY2(run.out.isEmpty(), run.out.constData());
  QCOMPARE(run.err.count('\n'), 1);
  QVERIFY2(run.err.contains(mentions.toUtf8()), run.err.constData());
  QVERIFY(!run.err.contains("a-secret-of-another-kind"));
  // Nothing written: the config as it was, and no token.
  if (config != "none") QCOMPARE(read_file(config_path), config);
  QVERIFY(!QFile::exists(dir_->filePath("token")));
}

void PairTest::listenAfterPairing_data() {
  QTest::addColumn<QString>("configured");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("listen");

  // The board on the machine reads 127.0.0.1: it must still be served.
  QTest::newRow("loopback widened") << "127.0.0.1:8080" << "127.0.0.2" << "0.0.0.0:8080";
  QTest::newRow("with its own port") << "127.0.0.1:8080" << "127.0.0.2:9000" << "0.0.0.0:9000";
  QTest::newRow("wildcard kept") << "0.0.0.0:8080" << "127.0.0.2" << "0.0.0.0:8080";
  QTest::newRow("the address itself kept") << "127.0.0.2:8080" << "127.0.0.2" << "127.0.0.2:8080";
  QTest::newRow("another port widened") << "127.0.0.2:8080" << "127.0.0.2:9000" << "0.0.0.0:9000";
}

void PairTest::listenAfterPairing() {
  QFETCH(QString, configured);
  QFETCH(QString, address);
  QFETCH(QString, listen);
  const QString config_path = dir_->filePath("queue-service.conf");
  write_file(config_path, "listen = " + configured.toUtf8() + "\ndb = " + dir_->path().toUtf8() +
                              "/queue.sqlite3\n",
             kOwnerOnly);

  const Finished run = run_to_exit({"pair", address, "--config", config_path});
  QVERIFY2(run.exit_code == 0, run.err.constData());
  QVERIFY2(read_file(config_path).startsWith("listen = " + listen.toUtf8() + "\n"),
           read_file(config_path).constData());
  const QString port = listen.section(':', -1);
  QVERIFY2(run.out.contains("http://127.0.0.2:" + port.toUtf8() + "/#token="), run.out.constData());
}

void PairTest::tokenBelongsToTheServiceUser() {
  if (::geteuid() != 0) QSKIP("giving a folder to another user needs root");
  // The queue's folder belongs to the service's user, as the system unit's state folder does.
  const QString state = dir_->filePath("state");
  QVERIFY(QDir().mkdir(state));
  QVERIFY(::chown(QFile::encodeName(state).constData(), kNobody, kNobody) == 0);
  const QString config_path = dir_->filePath("queue-service.conf");
  const QByteArray config = "; the shop's settings\nlisten = 127.0.0.1:8080\ndb = " +
                            state.toUtf8() + "/queue.sqlite3\n";
  write_file(config_path, config, kOwnerOnly | QFile::ReadGroup);

  const Finished run = run_to_exit({"pair", "127.0.0.2", "--config", config_path});
  QVERIFY2(run.exit_code == 0, run.err.constData());
  QVERIFY2(!run.out.contains('\x1b'), "colours although the output is no terminal");

  struct stat token {};
  QVERIFY(::stat(QFile::encodeName(state + "/token").constData(), &token) == 0);
  QCOMPARE(token.st_uid, kNobody);
  QCOMPARE(token.st_mode & 07777, 0600u);
  // The config keeps its comments, owner and mode, and gains the address and the token file.
  struct stat settings {};
  QVERIFY(::stat(QFile::encodeName(config_path).constData(), &settings) == 0);
  QCOMPARE(settings.st_uid, 0u);
  QCOMPARE(settings.st_mode & 07777, 0640u);
  QCOMPARE(read_file(config_path), "; the shop's settings\nlisten = 0.0.0.0:8080\ndb = " +
                                       state.toUtf8() + "/queue.sqlite3\ntoken-file = " +
                                       state.toUtf8() + "/token\n");
}

void PairTest::settingEdits_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("changed in place, the rest kept")
      << QByteArray("; comment\nlisten = 127.0.0.1:8080\n\ndb = /q\n") << "listen" << "10.0.0.5:8080"
      << QByteArray("; comment\nlisten = 10.0.0.5:8080\n\ndb = /q\n");
  QTest::newRow("written without spaces") << QByteArray("listen=127.0.0.1:8080\n") << "listen"
                                          << "10.0.0.5:80" << QByteArray("listen = 10.0.0.5:80\n");
  QTest::newRow("after its commented-out line")
      << QByteArray("db = /q\n;token-file = /example\nundo-window = 5s\n") << "token-file" << "/t"
      << QByteArray("db = /q\n;token-file = /example\ntoken-file = /t\nundo-window = 5s\n");
  QTest::newRow("added at the end") << QByteArray("db = /q\n") << "token-file" << "/t"
                                    << QByteArray("db = /q\ntoken-file = /t\n");
  QTest::newRow("no newline at the end") << QByteArray("db = /q") << "token-file" << "/t"
                                         << QByteArray("db = /q\ntoken-file = /t\n");
  QTest::newRow("empty file") << QByteArray() << "listen" << "10.0.0.5:80"
                              << QByteArray("listen = 10.0.0.5:80\n");
  QTest::newRow("a repeated line dropped") << QByteArray("listen = 1\ndb = /q\nlisten = 2\n")
                                           << "listen" << "10.0.0.5:80"
                                           << QByteArray("listen = 10.0.0.5:80\ndb = /q\n");
  QTest::newRow("a longer name is another setting")
      << QByteArray("listen-backlog = 5\n") << "listen" << "10.0.0.5:80"
      << QByteArray("listen-backlog = 5\nlisten = 10.0.0.5:80\n");
  QTest::newRow("sections left alone") << QByteArray("db = /q\n[other]\nlisten = 1\n") << "listen"
                                       << "10.0.0.5:80"
                                       << QByteArray("db = /q\nlisten = 10.0.0.5:80\n[other]\nlisten = 1\n");
  QTest::newRow("a path with a space") << QByteArray() << "token-file" << "/srv/my shop/token"
                                       << QByteArray("token-file = \"/srv/my shop/token\"\n");
}

void PairTest::settingEdits() {
  QFETCH(QByteArray, before);
  QFETCH(QString, name);
  QFETCH(QString, value);
  QFETCH(QByteArray, after);
  const std::string edited =
      queue_service::with_setting(before.toStdString(), name.toStdString(), value.toStdString());
  QCOMPARE(QByteArray::fromStdString(edited), after);
  // And the service's reader finds the value as it was given.
  const QString path = dir_->filePath("edited.conf");
  write_file(path, QByteArray::fromStdString(edited), kOwnerOnly);
  const auto settings = queue_service::read_config_settings(path.toStdString());
  QCOMPARE(QString::fromStdString(settings.at(name.toStdString())), value);
}

void PairTest::revokeWhileServing_data() {
  QTest::addColumn<bool>("other_token_file");  // the service was started with its own --token-file
  QTest::addColumn<int>("exit_code");
  QTest::addColumn<QByteArray>("says");

  QTest::newRow("the file the config names") << false << 0 << QByteArray("has the new token already");
  QTest::newRow("another file") << true << 3 << QByteArray("restart it with --config");
}

// The config file holds relative paths and is given from elsewhere each time, as an operator
// in another folder would; the claim about the running service must be what it does.
void PairTest::revokeWhileServing() {
  QFETCH(bool, other_token_file);
  QFETCH(int, exit_code);
  QFETCH(QByteArray, says);
  QTcpServer probe;
  QVERIFY(probe.listen(QHostAddress::LocalHost));
  const QByteArray port = QByteArray::number(probe.serverPort());
  probe.close();
  const QString folder = dir_->filePath("A");
  QVERIFY(QDir().mkdir(folder));
  write_file(folder + "/qs.conf", "db = q.sqlite3\nlisten = 127.0.0.1:" + port + "\n", kOwnerOnly);
  const Finished paired = run_to_exit({"pair", "127.0.0.1", "--config", "qs.conf"},
                                      QProcessEnvironment::systemEnvironment(), folder);
  QVERIFY2(paired.exit_code == 0, paired.err.constData());
  const QByteArray old_token = read_file(folder + "/token").trimmed();
  QVERIFY(!old_token.isEmpty());

  QStringList arguments{"--config", "qs.conf"};
  if (other_token_file) {
    QVERIFY(QFile::copy(folder + "/token", dir_->filePath("own-token")));
    arguments << "--token-file" << dir_->filePath("own-token");
  }
  ServiceProcess service(arguments);
  service.set_working_directory(folder);
  QVERIFY(service.start());

  const Finished revoked = run_to_exit({"pair", "--revoke", "--config", "A/qs.conf"},
                                       QProcessEnvironment::systemEnvironment(), dir_->path());
  QCOMPARE(revoked.exit_code, exit_code);
  QVERIFY2((revoked.out + revoked.err).contains(says), revoked.out + revoked.err);
  QVERIFY(!QFile::exists(dir_->filePath("token")));
  const QByteArray new_token = read_file(folder + "/token").trimmed();
  QVERIFY(new_token != old_token);

  QueueClient client(service.port());
  const auto bearer = [](const QByteArray& token) {
    return httplib::Headers{{"Authorization", "Bearer " + token.toStdString()}};
  };
  QCOMPARE(client.add("A1", bearer(new_token)).status, other_token_file ? 401 : 201);
  QCOMPARE(client.add("B2", bearer(old_token)).status, other_token_file ? 201 : 401);
}

QTEST_GUILESS_MAIN(PairTest)
#include "pair_test.moc"
