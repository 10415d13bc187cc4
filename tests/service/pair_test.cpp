// queue-service pair: what it refuses (exit 2, one line, nothing written), whose its token
// file is, and how it edits the config file. The whole pairing of a device, with its QR code
// and a browser, is tests/service/pairing_e2e.mjs.

#include "config/config_settings.h"
#include "queue_client.h"
#include "scripted_http_server.h"
#include "service_process.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <memory>

// Most rows run the built program as a child process and judge it by exit code, output and the
// files it leaves; the setting tests call with_setting() directly. Qt Test runs init() before each
// row of a data-driven test, so a row can plant files without minding the others.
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
  void valueReadsBack_data();
  void valueReadsBack();
  void pairedOverIpv6ServiceStarts();
  void revoke_data();
  void revoke();
  void revokeTellsAStrangerNothing();

 private:
  // Replaced by init(); letting go of the old QTemporaryDir deletes its folder with whatever the
  // previous row left in it.
  std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

// Used as both the user and the group in chown(), which succeeds only when the tests run as root.
constexpr uid_t kNobody = 65534;

// Replaces the content if the file exists. The mode is set explicitly, so the umask of whoever
// runs the tests does not matter. A failed QVERIFY here marks the test failed but returns only
// from this helper, so the caller runs on.
void write_file(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
  QVERIFY(file.setPermissions(permissions));
}

// A file that is missing or cannot be opened reads the same as an empty one, so callers that need
// a token check that it is not empty.
QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Mode 0600. With ReadGroup added it is 0640, and with ReadOther 0604, which is what makes a token
// file unacceptable below.
const auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

void PairTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
}

// Apart from the rows about the config itself, each row starts from a config that pair accepts, so
// the one thing changed is the reason for the refusal.
void PairTest::refused_data() {
  QTest::addColumn<QByteArray>("config");  // {dir} stands for the test's folder; none: no file
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("mentions");

  // It has no token-file line, so the token would go beside the database, to {dir}/token, which is
  // where refused() looks for it.
  const QByteArray good = "listen = 127.0.0.1:8080\ndb = {dir}/queue.sqlite3\n";
  // "none" is a marker, not content: refused() then writes no file but still passes the path with
  // --config.
  QTest::newRow("no config file") << QByteArray("none") << QStringList{"127.0.0.2"} << "config";
  QTest::newRow("no address") << good << QStringList{} << "shop's network";
  // The same wildcard is fine as the listen setting, see listenAfterPairing_data(), but not as the
  // address handed to pair.
  QTest::newRow("wildcard address") << good << QStringList{"0.0.0.0"} << "0.0.0.0";
  QTest::newRow("host name") << good << QStringList{"shop.local"} << "ADDRESS";
  // An IPv6 address is taken only in brackets, as in "[::1]:9000"; without them its colons look
  // like the one before a port.
  QTest::newRow("IPv6 without brackets") << good << QStringList{"::1"} << "ADDRESS";
  QTest::newRow("port 0") << good << QStringList{"127.0.0.2:0"} << "ADDRESS";
  // A documentation address: binding to it fails here, and nothing is sent to it.
  QTest::newRow("not this machine's address") << good << QStringList{"192.0.2.1"} << "no address";
  QTest::newRow("unknown option") << good << QStringList{"127.0.0.2", "--bogus"} << "--bogus";
  QTest::newRow("broken listen in the config") << QByteArray("listen = nonsense\n")
                                               << QStringList{"127.0.0.2"} << "listen";
  // The expected word is part of the folder's path, so a message that quotes the path satisfies
  // it.
  QTest::newRow("queue folder missing") << QByteArray("db = {dir}/missing/queue.sqlite3\n")
                                        << QStringList{"127.0.0.2"} << "missing";
  QTest::newRow("token file open to other users")
      << good + "token-file = {dir}/open-token\n" << QStringList{"127.0.0.2"} << "other users";
  // Planted by whoever owns the folder: the file it leads to must not be shown.
  QTest::newRow("token file a link to a private file")
      << good + "token-file = {dir}/linked-token\n" << QStringList{"127.0.0.2"} << "symbolic link";
  // Without root the row is left out altogether, since refused() could not change the owner of the
  // planted file.
  if (::geteuid() == 0)  // only root can give a file to another user
    QTest::newRow("token file of another user")
        << good + "token-file = {dir}/foreign-token\n" << QStringList{"127.0.0.2"} << "belongs to user";
}

// Plants the same files for each row, whether or not its config names them, runs pair once and
// checks both what it said and what it left on disk.
void PairTest::refused() {
  QFETCH(QByteArray, config);
  QFETCH(QStringList, arguments);
  QFETCH(QString, mentions);
  const QString config_path = dir_->filePath("queue-service.conf");
  // Done before the write, because the same bytes are compared with the file at the end.
  config.replace("{dir}", dir_->path().toUtf8());
  if (config != "none") write_file(config_path, config, kOwnerOnly | QFile::ReadGroup);
  write_file(dir_->filePath("open-token"), "an-old-token-of-the-kitchen\n",
             kOwnerOnly | QFile::ReadOther);
  // Private to its owner, so when pair refuses linked-token the link itself is the only thing
  // wrong with it.
  write_file(dir_->filePath("private"), "a-secret-of-another-kind\n", kOwnerOnly);
  QVERIFY(QFile::link(dir_->filePath("private"), dir_->filePath("linked-token")));
  write_file(dir_->filePath("foreign-token"), "a-secret-of-another-kind\n", kOwnerOnly);
  // Mode 0600 with another owner: the permissions are in order and only the ownership can cause
  // the refusal.
  if (::geteuid() == 0)
    QVERIFY(::chown(QFile::encodeName(dir_->filePath("foreign-token")).constData(), kNobody, kNobody) == 0);

  // The row's arguments go between "pair" and --config, so the "no address" row runs just "pair
  // --config PATH".
  const Finished run = run_to_exit(QStringList{"pair"} + arguments + QStringList{"--config", config_path});
  QCOMPARE(run.exit_code, 2);
  QVERIFY2(run.out.isEmpty(), run.out.constData());
  // One newline means one line of message that is properly ended; a usage text or a second error
  // would raise the count.
  QCOMPARE(run.err.count('\n'), 1);
  QVERIFY2(run.err.contains(mentions.toUtf8()), run.err.constData());
  // The linked file and the foreign file hold the same text, so this one check covers both rows.
  QVERIFY(!run.err.contains("a-secret-of-another-kind"));
  // Nothing written: the config as it was, and no token.
  if (config != "none") QCOMPARE(read_file(config_path), config);
  QVERIFY(!QFile::exists(dir_->filePath("token")));
}

// The rule behind the rows: a listen setting that already covers the address and port stays.
// Otherwise it becomes the wildcard of the address's family, with the port given to pair or, if
// none was given, the configured one.
void PairTest::listenAfterPairing_data() {
  QTest::addColumn<QString>("configured");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("listen");
  QTest::addColumn<QString>("url");

  // The board on the machine reads 127.0.0.1: it must still be served.
  QTest::newRow("loopback widened") << "127.0.0.1:8080" << "127.0.0.2" << "0.0.0.0:8080"
                                    << "http://127.0.0.2:8080/";
  QTest::newRow("with its own port") << "127.0.0.1:8080" << "127.0.0.2:9000" << "0.0.0.0:9000"
                                     << "http://127.0.0.2:9000/";
  QTest::newRow("wildcard kept") << "0.0.0.0:8080" << "127.0.0.2" << "0.0.0.0:8080"
                                 << "http://127.0.0.2:8080/";
  // Already the exact address and port asked for, so it is not widened to the wildcard.
  QTest::newRow("the address itself kept") << "127.0.0.2:8080" << "127.0.0.2" << "127.0.0.2:8080"
                                           << "http://127.0.0.2:8080/";
  QTest::newRow("another port widened") << "127.0.0.2:8080" << "127.0.0.2:9000" << "0.0.0.0:9000"
                                        << "http://127.0.0.2:9000/";
  // The family follows the address being paired, not the configured one: an IPv4 loopback turns
  // into the IPv6 wildcard.
  QTest::newRow("IPv6 widened") << "127.0.0.1:8080" << "[::1]:9000" << "[::]:9000"
                                << "http://[::1]:9000/";
}

// Reads the result through the service's own config reader, so only the value counts here; the
// exact text is checked by settingEdits() and tokenBelongsToTheServiceUser().
void PairTest::listenAfterPairing() {
  QFETCH(QString, configured);
  QFETCH(QString, address);
  QFETCH(QString, listen);
  QFETCH(QString, url);
  const QString config_path = dir_->filePath("queue-service.conf");
  write_file(config_path, "listen = " + configured.toUtf8() + "\ndb = " + dir_->path().toUtf8() +
                              "/queue.sqlite3\n",
             kOwnerOnly);

  const Finished run = run_to_exit({"pair", address, "--config", config_path});
  QVERIFY2(run.exit_code == 0, run.err.constData());
  const auto settings = queue_service::read_config_settings(config_path.toStdString());
  QCOMPARE(QString::fromStdString(settings.at("listen")), listen);
  // The printed link must carry the address given to pair, even where listen became a wildcard,
  // which no other device could open.
  QVERIFY2(run.out.contains(url.toUtf8() + "#token="), run.out.constData());
}

// Pair runs as root while the queue's folder belongs to someone else: the token must go to the
// folder's owner, or the service could not read a file of mode 0600. The config must stay with
// root.
void PairTest::tokenBelongsToTheServiceUser() {
  if (::geteuid() != 0) QSKIP("giving a folder to another user needs root");
  // The queue's folder belongs to the service's user, as the system unit's state folder does.
  const QString state = dir_->filePath("state");
  QVERIFY(QDir().mkdir(state));
  QVERIFY(::chown(QFile::encodeName(state).constData(), kNobody, kNobody) == 0);
  const QString config_path = dir_->filePath("queue-service.conf");
  const QByteArray config = "; the shop's settings\nlisten = 127.0.0.1:8080\ndb = " +
                            state.toUtf8() + "/queue.sqlite3\n";
  // Mode 0640 differs from the token's 0600, so a rewrite that gave the config the token's mode
  // would show up below.
  write_file(config_path, config, kOwnerOnly | QFile::ReadGroup);

  const Finished run = run_to_exit({"pair", "127.0.0.2", "--config", config_path});
  QVERIFY2(run.exit_code == 0, run.err.constData());
  QVERIFY2(!run.out.contains('\x1b'), "colours although the output is no terminal");

  struct stat token {};
  QVERIFY(::stat(QFile::encodeName(state + "/token").constData(), &token) == 0);
  QCOMPARE(token.st_uid, kNobody);
  // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
  // and sticky bits.
  QCOMPARE(token.st_mode & 07777, 0600u);
  // The config keeps its comments, owner and mode, and gains the address and the token file.
  struct stat settings {};
  QVERIFY(::stat(QFile::encodeName(config_path).constData(), &settings) == 0);
  QCOMPARE(settings.st_uid, 0u);
  QCOMPARE(settings.st_mode & 07777, 0640u);
  // Compared byte for byte: the comment stays, listen changes on its own line and token-file is
  // added last, with the full path because db had one.
  QCOMPARE(read_file(config_path), "; the shop's settings\nlisten = 0.0.0.0:8080\ndb = " +
                                       state.toUtf8() + "/queue.sqlite3\ntoken-file = " +
                                       state.toUtf8() + "/token\n");
}

// Where with_setting() puts a line: in place of the existing one, else right after its
// commented-out example, else at the end of the settings that precede the first section.
void PairTest::settingEdits_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("changed in place, the rest kept")
      << QByteArray("; comment\nlisten = 127.0.0.1:8080\n\ndb = /q\n") << "listen" << "10.0.0.5:8080"
      << QByteArray("; comment\nlisten = 10.0.0.5:8080\n\ndb = /q\n");
  // The line is written anew as "name = value", whatever spacing it had before.
  QTest::newRow("written without spaces") << QByteArray("listen=127.0.0.1:8080\n") << "listen"
                                          << "10.0.0.5:80" << QByteArray("listen = 10.0.0.5:80\n");
  // The commented-out line only marks the place. It stays as it was, and the real setting goes
  // directly below it.
  QTest::newRow("after its commented-out line")
      << QByteArray("db = /q\n;token-file = /example\nundo-window = 5s\n") << "token-file" << "/t"
      << QByteArray("db = /q\n;token-file = /example\ntoken-file = /t\nundo-window = 5s\n");
  QTest::newRow("added at the end") << QByteArray("db = /q\n") << "token-file" << "/t"
                                    << QByteArray("db = /q\ntoken-file = /t\n");
  // The missing newline has to be supplied first, or the two settings would run together as "db =
  // /qtoken-file = /t".
  QTest::newRow("no newline at the end") << QByteArray("db = /q") << "token-file" << "/t"
                                         << QByteArray("db = /q\ntoken-file = /t\n");
  QTest::newRow("empty file") << QByteArray() << "listen" << "10.0.0.5:80"
                              << QByteArray("listen = 10.0.0.5:80\n");
  // The first occurrence takes the new value and the later one goes, so two lines cannot disagree
  // about the setting.
  QTest::newRow("a repeated line dropped") << QByteArray("listen = 1\ndb = /q\nlisten = 2\n")
                                           << "listen" << "10.0.0.5:80"
                                           << QByteArray("listen = 10.0.0.5:80\ndb = /q\n");
  // The whole name has to match: "listen" is only the beginning of "listen-backlog", whose line
  // must survive.
  QTest::newRow("a longer name is another setting")
      << QByteArray("listen-backlog = 5\n") << "listen" << "10.0.0.5:80"
      << QByteArray("listen-backlog = 5\nlisten = 10.0.0.5:80\n");
  // The listen inside [other] is not the service's setting. The new line goes above the section
  // header, because below it the line would belong to that section.
  QTest::newRow("sections left alone") << QByteArray("db = /q\n[other]\nlisten = 1\n") << "listen"
                                       << "10.0.0.5:80"
                                       << QByteArray("db = /q\nlisten = 10.0.0.5:80\n[other]\nlisten = 1\n");
  QTest::newRow("a path with a space") << QByteArray() << "token-file" << "/srv/my shop/token"
                                       << QByteArray("token-file = \"/srv/my shop/token\"\n");
}

// Checks the edit twice: as exact text, and by what the service's reader makes of it, since text
// that looks right is of no use if it reads back differently.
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
  // with_setting() works on text alone, while the reader takes a path, so the result has to go
  // through a file.
  write_file(path, QByteArray::fromStdString(edited), kOwnerOnly);
  const auto settings = queue_service::read_config_settings(path.toStdString());
  QCOMPARE(QString::fromStdString(settings.at(name.toStdString())), value);
}

// Values that are awkward to quote. Where writable is false, with_setting() must throw instead of
// returning a text.
void PairTest::valueReadsBack_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  QTest::addColumn<bool>("writable");

  QTest::newRow("IPv4 address") << "listen" << "192.168.1.20:8080" << true;
  QTest::newRow("IPv6 wildcard") << "listen" << "[::]:18181" << true;
  QTest::newRow("IPv6 address") << "listen" << "[fd00::2]:8080" << true;
  QTest::newRow("bare IPv6 address") << "advertise" << "fd00::2" << true;
  QTest::newRow("host name") << "advertise" << "shop.local" << true;
  QTest::newRow("duration") << "ready-ttl" << "10m" << true;
  QTest::newRow("path with a space") << "token-file" << "/srv/my shop/token" << true;
  QTest::newRow("path with a comma") << "token-file" << "/srv/a,b/token" << true;
  QTest::newRow("path with a tab") << "token-file" << "/srv/a\tb/token" << true;
  // The blanks around the equals sign are not part of a value, so blanks at the value's own ends
  // survive only if the writer protects them.
  QTest::newRow("spaces at the ends") << "token-file" << " token " << true;
  QTest::newRow("starts with a bracket") << "db" << "[old]/queue.sqlite3" << true;
  QTest::newRow("ends with a bracket") << "db" << "/srv/queue[1]" << true;
  QTest::newRow("double quotes") << "token-file" << "/srv/\"x\"/token" << true;
  // These quotes belong to the value. They must not be mistaken for the ones that with_setting()
  // puts around a path with a space.
  QTest::newRow("quoted at both ends") << "token-file" << "\"token\"" << true;
  QTest::newRow("single quote") << "token-file" << "/srv/shop's/token" << true;
  QTest::newRow("hash") << "token-file" << "#1/token" << true;
  QTest::newRow("equals sign") << "token-file" << "/srv/a=b" << true;
  QTest::newRow("beyond ASCII") << "token-file" << "/srv/buyurtma №1/token" << true;
  // A raw string, so the backslashes reach the config as written. It puts brackets, a hash, spaces
  // and a comma into a single value.
  QTest::newRow("pattern") << "printer-number" << R"([Oo]rder #\s*(\d+), \w)" << true;
  QTest::newRow("semicolon") << "token-file" << "/srv/a;b/token" << false;
  QTest::newRow("line break") << "token-file" << "/srv/a\nb" << false;
  // Either kind of quote alone can be written, as the rows above show; the two together in one
  // value are refused.
  QTest::newRow("both kinds of quotes") << "token-file" << "/srv/\"shop's\" token" << false;
}

// Whatever pair writes, the service and the next pair read back as it was; what they could
// not is refused rather than written.
void PairTest::valueReadsBack() {
  QFETCH(QString, name);
  QFETCH(QString, value);
  QFETCH(bool, writable);
  // The section at the end makes sure that a new setting lands above [other], where the reader
  // finds it under its plain name.
  const std::string before = "; the shop's settings\nlisten = 127.0.0.1:8080\ndb = /q\n[other]\nx = 1\n";
  if (!writable) {
    QVERIFY_THROWS_EXCEPTION(queue_service::ConfigFileError,
                             queue_service::with_setting(before, name.toStdString(), value.toStdString()));
    return;
  }
  const std::string edited = queue_service::with_setting(before, name.toStdString(), value.toStdString());
  const QString path = dir_->filePath("edited.conf");
  write_file(path, QByteArray::fromStdString(edited), kOwnerOnly);
  auto settings = queue_service::read_config_settings(path.toStdString());
  // operator[] gives an empty string for a name that is not there, so a lost setting fails the
  // comparison and does not throw.
  QCOMPARE(QString::fromStdString(settings[name.toStdString()]), value);
  settings.erase(name.toStdString());
  const std::map<std::string, std::string> others{{"listen", "127.0.0.1:8080"}, {"db", "/q"}};
  // The edited setting is skipped, as its value was meant to change: a row for "db" checks only
  // listen, and one for "token-file" checks both.
  for (const auto& [other, was] : others)
    if (other != name.toStdString()) QCOMPARE(settings[other], was);
  // Writing the same value again must change nothing, so pairing repeatedly does not pile up lines
  // or quotes.
  QCOMPARE(queue_service::with_setting(edited, name.toStdString(), value.toStdString()), edited);
}

// The config that pair writes for an IPv6 address is one that the service starts with, and
// that pair reads again.
void PairTest::pairedOverIpv6ServiceStarts() {
  // The port has to be known before the service runs, because it goes into the config and into the
  // address given to pair.
  const QByteArray port = QByteArray::number(unused_port());
  const QString config_path = dir_->filePath("queue-service.conf");
  write_file(config_path, "listen = 127.0.0.1:" + port + "\ndb = queue.sqlite3\n", kOwnerOnly);

  const Finished paired = run_to_exit({"pair", "[::1]:" + port, "--config", config_path});
  QVERIFY2(paired.exit_code == 0, paired.err.constData());
  // Only the config is passed, so the service must understand the bracketed listen value that pair
  // has just written.
  ServiceProcess service({"--config", config_path});
  QVERIFY2(service.start(), service.log().constData());
  QCOMPARE(service.port(), port.toInt());
  // The service already listens where this second pairing needs it, so pair must not say that the
  // change waits for a restart.
  const Finished again = run_to_exit({"pair", "[::1]:" + port, "--config", config_path});
  QVERIFY2(again.exit_code == 0, again.err.constData());
  QVERIFY2(!again.out.contains("once it starts again"), again.out.constData());
}

void PairTest::revoke_data() {
  QTest::addColumn<QString>("service");  // while pair --revoke runs: "config" started with the
                                         // config file, "other" with a token file of its own,
                                         // "stopped" not running
  QTest::addColumn<int>("exit_code");
  QTest::addColumn<QByteArray>("says");
  QTest::addColumn<bool>("revoked");  // the old token and the device paired with a code are
                                      // refused, the new token taken

  QTest::newRow("started with the config file")
      << "config" << 0 << QByteArray("has the new token already") << true;
  // Pair replaces the token in the config's file, but the running service reads its own copy of
  // the old one. Nothing is revoked there, hence exit code 3 and the advice to restart.
  QTest::newRow("started with another token file")
      << "other" << 3 << QByteArray("restart it with --config") << false;
  QTest::newRow("not running") << "stopped" << 0 << QByteArray("No service answers") << true;
}

// The lost-phone procedure. The config file holds relative paths and is given from elsewhere
// each time, as an operator in another folder would; the claim about the running service must
// be what it does, and asking it must not count as a use of the new token, which would keep
// the board's setup card away when nobody is paired any more.
void PairTest::revoke() {
  QFETCH(QString, service);
  QFETCH(int, exit_code);
  QFETCH(QByteArray, says);
  QFETCH(bool, revoked);
  const QByteArray port = QByteArray::number(unused_port());
  const QString folder = dir_->filePath("A");
  QVERIFY(QDir().mkdir(folder));
  write_file(folder + "/qs.conf", "db = q.sqlite3\nlisten = 0.0.0.0:" + port + "\n", kOwnerOnly);
  const Finished paired = run_to_exit({"pair", "127.0.0.1", "--config", "qs.conf"},
                                      QProcessEnvironment::systemEnvironment(), folder);
  QVERIFY2(paired.exit_code == 0, paired.err.constData());
  // The relative db puts the token into the config's folder. An empty result means that it was not
  // written there, and is caught below.
  const QByteArray old_token = read_file(folder + "/token").trimmed();
  const auto code_at = paired.out.indexOf("/#code=");
  QVERIFY2(!old_token.isEmpty() && code_at > 0, paired.out.constData());
  // Skips the 7 characters of "/#code=" and takes the 22 of the code, leaving out whatever is
  // printed after it.
  const std::string code = paired.out.mid(code_at + 7, 22).toStdString();

  QStringList arguments{"--config", "qs.conf"};
  if (service == "other") {
    // QFile::copy() copies the permissions too, so the copy stays closed to other users. It holds
    // the old token and is out of reach of pair --revoke.
    QVERIFY(QFile::copy(folder + "/token", dir_->filePath("own-token")));
    arguments << "--token-file" << dir_->filePath("own-token");
  }
  auto running = std::make_unique<ServiceProcess>(arguments);
  running->set_working_directory(folder);
  QVERIFY(running->start());
  const auto bearer = [](const QByteArray& token) {
    return httplib::Headers{{"Authorization", "Bearer " + token.toStdString()}};
  };
  // Redeems the printed code as the phone would, so there is a device token to revoke besides the
  // token file's.
  const Answer device = QueueClient(running->port()).send(
      "POST", "/api/v1/devices", R"({"code": ")" + code + R"(", "name": "Lost phone"})",
      {{"Content-Type", "application/json"}});
  QVERIFY2(device.status == 201, device.body.constData());
  const QByteArray device_token =
      QByteArray::fromStdString(nlohmann::json::parse(device.body.toStdString()).at("token"));
  // Stopped only after the phone was paired, because redeeming a code needs a running service.
  if (service == "stopped") running->stop();

  // Run from the parent folder: "A/qs.conf" is relative to that one, while the db inside it is
  // relative to A.
  const Finished revoke = run_to_exit({"pair", "--revoke", "--config", "A/qs.conf"},
                                      QProcessEnvironment::systemEnvironment(), dir_->path());
  QCOMPARE(revoke.exit_code, exit_code);
  QVERIFY2((revoke.out + revoke.err).contains(says), revoke.out + revoke.err);
  // A token here would mean that db was resolved against the working directory and not against the
  // config's folder.
  QVERIFY(!QFile::exists(dir_->filePath("token")));
  const QByteArray new_token = read_file(folder + "/token").trimmed();
  QVERIFY(new_token != old_token);

  // What the old tokens get from now on: 401 once revoked, but still 201 from the service that has
  // a token file of its own.
  const int shut_out = revoked ? 401 : 201;
  // The round goes into the order numbers, D1 and T1 and then D2 and T2, so no number is added
  // twice.
  const auto check_old_ones = [&](int port, const std::string& round) {
    QueueClient client(port);
    QCOMPARE(client.add("D" + round, bearer(device_token)).status, shut_out);
    QCOMPARE(client.add("T" + round, bearer(old_token)).status, shut_out);
  };
  // Asked before any restart: where pair said that the service has the new token already, the old
  // ones must be refused right now.
  if (service != "stopped") check_old_ones(running->port(), "1");
  // The previous process object is destroyed by this assignment, before start() below needs the
  // same port again.
  running = std::make_unique<ServiceProcess>(arguments);
  running->set_working_directory(folder);
  QVERIFY(running->start());
  QueueClient client(running->port());
  // Read before the new token is used for the first time, because a use of it closes the setup
  // card. That is why the order with the new token comes last.
  const Answer board = client.send("GET", "/api/v1/queue", "", {});
  QVERIFY2(board.body.contains("\"setup\"") == revoked, board.body.constData());
  check_old_ones(running->port(), "2");
  // The service with its own token file does not know the new token, so there it must get 401.
  QCOMPARE(client.add("N1", bearer(new_token)).status, revoked ? 201 : 401);
}

// When the service is down, whatever listens on its port is asked, and hears no token.
void PairTest::revokeTellsAStrangerNothing() {
  // Answers whatever it is asked with 404, like a program that has nothing to do with the queue.
  ScriptedHttpServer stranger(
      [](const QByteArray&) { return CannedReply{httpResponse(404, R"({"error": "no"})", "application/json")}; });
  const QByteArray port = QByteArray::number(stranger.port());
  const QString config_path = dir_->filePath("queue-service.conf");
  write_file(config_path, "listen = 127.0.0.1:" + port + "\ndb = queue.sqlite3\ntoken-file = token\n",
             kOwnerOnly);
  write_file(dir_->filePath("token"), "the-token-before-the-stranger\n", kOwnerOnly);

  // Started directly and waited for with QTRY_VERIFY, which keeps this thread's event loop turning
  // while pair talks to the server above.
  QProcess revoke;
  revoke.start(queue_service_binary(), {"pair", "--revoke", "--config", config_path});
  QTRY_VERIFY_WITH_TIMEOUT(revoke.state() == QProcess::NotRunning, 10000);
  // Read only after pair has ended, when the token from before has been replaced.
  const QByteArray new_token = read_file(dir_->filePath("token")).trimmed();
  // Without at least one request the loop below would have nothing to check and would pass for no
  // reason.
  QVERIFY(stranger.requestCount() >= 1);
  for (const QByteArray& head : stranger.requestHeads()) QVERIFY2(!head.contains(new_token), head.constData());
  const QByteArray said = revoke.readAllStandardOutput() + revoke.readAllStandardError();
  // The same code as for a service with another token file: the token is new, but what runs on the
  // port was not shown to use it.
  QCOMPARE(revoke.exitCode(), 3);
  QVERIFY2(said.contains("does not show that it holds the new token"), said.constData());
}

// Runs with a QCoreApplication, so no display is needed, while QProcess still gets its event loop.
QTEST_GUILESS_MAIN(PairTest)
#include "pair_test.moc"
