// The command line: --help, every kind of bad option or unusable file (exit 2, one line),
// where the database goes by default, a busy port, and the demo kitchen.

#include "queue_client.h"
#include "service_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test runs the service as a separate process and judges it by its exit code, its output and
// the files it leaves. init() gives every run a new folder and an environment pointing into it.
// The _data() functions supply rows whose {dir} placeholder the matching test replaces once that
// folder is known. Starts that must fail go through run_to_exit(), while those that must succeed
// use ServiceProcess and are stopped again or left to its destructor.
class CliTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and again before each data row, so no row sees
  // files left by another.
  void init();
  void helpNamesEveryOption();
  void refusedStart_data();
  void refusedStart();
  void configFile_data();
  void configFile();
  void defaultDatabaseFollowsXdg_data();
  void defaultDatabaseFollowsXdg();
  void busyPortIsAnError();
  void demoKitchenKeepsTheBoardBusy();

 private:
  // Owns the current folder; replacing or destroying the QTemporaryDir deletes that folder with
  // all its contents.
  std::unique_ptr<QTemporaryDir> dir_;
  // Keeps any database a broken test might create out of the real home directory.
  QProcessEnvironment environment_;
};

namespace {

// Readable by its owner only, as a token file must be.
void write_file(const QString& path, const QByteArray& content,
                QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
  // A failed QVERIFY in here returns from this helper only: the test is marked as failed, but its
  // caller runs on.
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
  // Set explicitly because the permissions of a newly created file otherwise depend on the umask
  // of whoever runs the tests.
  QVERIFY(file.setPermissions(permissions));
}

}  // namespace

void CliTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  environment_ = QProcessEnvironment::systemEnvironment();
  // Only the paths are set; neither folder is created here.
  environment_.insert("XDG_DATA_HOME", dir_->filePath("xdg"));
  environment_.insert("HOME", dir_->filePath("home"));
}

void CliTest::helpNamesEveryOption() {
  const Finished help = run_to_exit({"--help"}, environment_);
  QCOMPARE(help.exit_code, 0);
  QVERIFY(help.err.isEmpty());
  // Looks for plain substrings, and passes the option as the failure message so that a missing one
  // is named.
  for (const char* option : {"--listen", "--db", "--ready-ttl", "--undo-window", "--token-file",
                             "--demo", "--config", "--help", "pair", "--printer-listen",
                             "--printer-forward", "--printer-number"})
    QVERIFY2(help.out.contains(option), option);
}

void CliTest::refusedStart_data() {
  QTest::addColumn<QStringList>("arguments");  // {dir} stands for a fresh temporary folder
  QTest::addColumn<QString>("mentions");

  // Port 0 lets the system pick a free port. Rows start with this valid address so that the
  // argument after it is the only reason to refuse.
  const QStringList port{"--listen", "127.0.0.1:0"};
  QTest::newRow("unknown option") << port + QStringList{"--bogus"} << "--bogus";
  QTest::newRow("positional argument") << port + QStringList{"extra"} << "extra";
  QTest::newRow("option without value") << QStringList{"--listen"} << "--listen";
  // Each address is broken in its own way: no port, a port just above 65535 or below 0, trailing
  // text, a host name, an unclosed bracket, or 300 where a byte ends at 255.
  for (const char* listen : {"nonsense", "127.0.0.1", "127.0.0.1:65536", "127.0.0.1:-1",
                             "127.0.0.1:80x", "example.com:80", "[::1:80", "300.0.0.1:80"})
    QTest::addRow("--listen %s", listen) << QStringList{"--listen", listen} << "--listen";
  // These addresses are well formed but reach beyond loopback, so the complaint must be about the
  // missing token and not about --listen.
  for (const char* listen : {"0.0.0.0:0", "[::]:0"})
    QTest::addRow("%s without token", listen) << QStringList{"--listen", listen} << "--token-file";
  // 169h is a well-formed duration, so that row tests an upper limit, as 11m does for the undo
  // window below.
  for (const char* ttl : {"-1", "soon", "5 fortnights", "169h", "nan"})
    QTest::addRow("--ready-ttl %s", ttl) << port + QStringList{"--ready-ttl", ttl} << "--ready-ttl";
  for (const char* window : {"-1s", "11m", "later"})
    QTest::addRow("--undo-window %s", window) << port + QStringList{"--undo-window", window}
                                              << "--undo-window";
  // Gives the printer rows a valid tap, so that its absence cannot be what is refused. The row "a
  // printer but no tap" leaves it out on purpose.
  const QStringList tap = port + QStringList{"--printer-listen", "127.0.0.1:0"};
  // No capture group, two groups, and a group that is never closed: a usable pattern has exactly
  // one group.
  for (const char* pattern : {"Order #\\d+", "(Order) #(\\d+)", "Order #(\\d+"})
    QTest::addRow("--printer-number %s", pattern) << tap + QStringList{"--printer-number", pattern}
                                                  << "--printer-number";
  QTest::newRow("--printer-listen nonsense") << port + QStringList{"--printer-listen", "nonsense"}
                                             << "--printer-listen";
  // A wildcard address, port 0 and a missing port: none of them names a place to connect to.
  for (const char* printer : {"0.0.0.0:9100", "127.0.0.3:0", "127.0.0.3"})
    QTest::addRow("--printer-forward %s", printer) << tap + QStringList{"--printer-forward", printer}
                                                   << "--printer-forward";
  QTest::newRow("a printer but no tap") << port + QStringList{"--printer-forward", "127.0.0.3:9100"}
                                        << "--printer-listen";
  QTest::newRow("missing token file") << port + QStringList{"--token-file", "{dir}/none"} << "token";
  // The message has to contain the number 16; "too-short" has 9 characters.
  QTest::newRow("short token") << port + QStringList{"--token-file", "{dir}/short"} << "16";
  QTest::newRow("token with a space") << port + QStringList{"--token-file", "{dir}/spaced"} << "token";
  QTest::newRow("token file readable by others") << port + QStringList{"--token-file", "{dir}/readable"}
                                                << "other users";
  QTest::newRow("token file writable by its group") << port + QStringList{"--token-file", "{dir}/writable"}
                                                    << "other users";
  QTest::newRow("token file is a folder") << port + QStringList{"--token-file", "{dir}"} << "token";
  // A missing folder is an error for an explicit --db, whereas the default paths in
  // defaultDatabaseFollowsXdg() lie in folders which that test does not create.
  QTest::newRow("db in a missing folder") << port + QStringList{"--db", "{dir}/none/queue.sqlite3"}
                                          << "database";
  QTest::newRow("db is a folder") << port + QStringList{"--db", "{dir}"} << "database";
  QTest::newRow("db is not SQLite") << port + QStringList{"--db", "{dir}/garbage"} << "database";
  QTest::newRow("db of another program") << port + QStringList{"--db", "{dir}/foreign.sqlite3"}
                                         << "another program";
  QTest::newRow("update engine missing") << port + QStringList{"--update-command", "{dir}/none"}
                                         << "--update-command";
  // write_file() grants no execute permission, so this file exists but cannot be started.
  QTest::newRow("update engine that cannot run") << port + QStringList{"--update-command", "{dir}/garbage"}
                                                 << "--update-command";
  // Settings from --config are checked as the options are.
  QTest::newRow("config file missing") << port + QStringList{"--config", "{dir}/none.conf"} << "none.conf";
  // Rows whose file sets listen do without the port arguments, because the command line wins over
  // the file and would hide the setting being tested.
  QTest::newRow("config with an unknown setting") << QStringList{"--config", "{dir}/unknown.conf"} << "colour";
  QTest::newRow("config with a bad address") << QStringList{"--config", "{dir}/bad-listen.conf"} << "listen";
  QTest::newRow("config with a bad duration") << port + QStringList{"--config", "{dir}/bad-undo.conf"}
                                              << "undo-window";
  QTest::newRow("config beyond loopback without token") << QStringList{"--config", "{dir}/open.conf"}
                                                        << "token-file";
  QTest::newRow("config with a bad pattern") << port + QStringList{"--config", "{dir}/bad-pattern.conf"}
                                             << "printer-number";
}

// Writes the small input files for every row, whichever of them the row uses, then expects exit
// code 2, nothing on standard output and a single line on standard error.
void CliTest::refusedStart() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, mentions);
  write_file(dir_->filePath("short"), "too-short\n");
  write_file(dir_->filePath("spaced"), "a token with spaces in it\n");
  // Serves two rows: it lacks the header that every SQLite file begins with, and it is not
  // executable.
  write_file(dir_->filePath("garbage"), QByteArray(4096, 'x'));
  write_file(dir_->filePath("unknown.conf"), "listen = 127.0.0.1:0\ncolour = blue\n");
  write_file(dir_->filePath("bad-listen.conf"), "listen = 127.0.0.1\n");
  write_file(dir_->filePath("bad-undo.conf"), "undo-window = later\n");
  write_file(dir_->filePath("open.conf"), "listen = 0.0.0.0:0\n");
  write_file(dir_->filePath("bad-pattern.conf"), "printer-listen = 127.0.0.1:0\nprinter-number = \"Order (\\d+\"\n");
  // Long enough and without spaces, so that only the file's permissions can be the reason to
  // refuse it.
  const QByteArray good_token = "a-good-token-for-the-kitchen\n";
  const auto owner = QFile::ReadOwner | QFile::WriteOwner;
  write_file(dir_->filePath("readable"), good_token, owner | QFile::ReadGroup | QFile::ReadOther);
  write_file(dir_->filePath("writable"), good_token, owner | QFile::WriteGroup);
  // Tested before {dir} is replaced, so that only the row's own text can match and never the
  // folder's random name.
  if (arguments.join(' ').contains("foreign")) {
    // A valid SQLite file, made by the service and closed cleanly (no WAL left), then marked
    // as someone else's.
    ServiceProcess other(on_free_port(dir_->filePath("foreign.sqlite3")));
    QVERIFY(other.start());
    QCOMPARE(other.stop(), 0);
    QFile foreign(dir_->filePath("foreign.sqlite3"));
    QVERIFY(foreign.open(QIODevice::ReadWrite));
    QVERIFY(foreign.seek(68));  // the application id in the SQLite header
    // The explicit length is needed because the bytes start with zeros, where a plain C string
    // would end. The header is big-endian, so the id becomes 1. The file is closed at the end of
    // this block, before the service under test opens it.
    foreign.write(QByteArray("\x00\x00\x00\x01", 4));
  }
  arguments.replaceInStrings("{dir}", dir_->path());

  const Finished run = run_to_exit(arguments, environment_);
  QCOMPARE(run.exit_code, 2);
  QVERIFY2(run.out.isEmpty(), run.out.constData());
  // One newline in total, together with the check below that the text ends in one, means exactly
  // one complete line.
  QCOMPARE(run.err.count('\n'), 1);
  QVERIFY2(run.err.endsWith('\n') && run.err.contains(mentions.toUtf8()), run.err.constData());
}

void CliTest::configFile_data() {
  QTest::addColumn<QByteArray>("config");  // {dir} stands for the test's folder
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("database");  // the one the service opened, under the folder

  QTest::newRow("settings from the file")
      << QByteArray("; a comment\n# another\nlisten = 127.0.0.1:0\ndb = {dir}/from-file.sqlite3\n")
      << QStringList{} << "from-file.sqlite3";
  QTest::newRow("quoted values") << QByteArray("listen = \"127.0.0.1:0\"\ndb = \"{dir}/quoted.sqlite3\"\n")
                                 << QStringList{} << "quoted.sqlite3";
  // Not from wherever the service was started.
  QTest::newRow("a relative path from the file's folder")
      << QByteArray("listen = 127.0.0.1:0\ndb = relative.sqlite3\n") << QStringList{} << "relative.sqlite3";
  QTest::newRow("the command line wins")
      << QByteArray("listen = 127.0.0.1:0\ndb = {dir}/from-file.sqlite3\n")
      << QStringList{"--db", "{dir}/from-command-line.sqlite3"} << "from-command-line.sqlite3";
  // The file that the package installs, with the places a test can use.
  QTest::newRow("the packaged config file") << QByteArray()
      << QStringList{"--listen", "127.0.0.1:0", "--db", "{dir}/packaged.sqlite3"} << "packaged.sqlite3";
}

void CliTest::configFile() {
  QFETCH(QByteArray, config);
  QFETCH(QStringList, arguments);
  QFETCH(QString, database);
  // A row with an empty config column keeps this path, a string literal macro that the build must
  // define. Other rows write their own file and use that instead.
  QString config_path = QStringLiteral(PACKAGED_CONFIG_FILE);
  if (!config.isEmpty()) {
    config_path = dir_->filePath("queue-service.conf");
    write_file(config_path, config.replace("{dir}", dir_->path().toUtf8()));
  }
  arguments.replaceInStrings("{dir}", dir_->path());

  ServiceProcess service(QStringList{"--config", config_path} + arguments, environment_);
  QVERIFY2(service.start(), service.log().constData());
  // The log shows which path the service chose, and the next check shows that a database really
  // was created there.
  QVERIFY2(service.log().contains(dir_->filePath(database).toUtf8()), service.log().constData());
  QVERIFY(QFile::exists(dir_->filePath(database)));
  QCOMPARE(service.stop(), 0);
}

void CliTest::defaultDatabaseFollowsXdg_data() {
  QTest::addColumn<bool>("xdg_set");
  QTest::addColumn<bool>("demo");
  QTest::addColumn<QString>("expected");  // under the temporary folder

  QTest::newRow("XDG_DATA_HOME") << true << false << "xdg/order-board/queue.sqlite3";
  QTest::newRow("home") << false << false << "home/.local/share/order-board/queue.sqlite3";
  QTest::newRow("demo apart from the real queue") << true << true << "xdg/order-board/demo.sqlite3";
}

void CliTest::defaultDatabaseFollowsXdg() {
  QFETCH(bool, xdg_set);
  QFETCH(bool, demo);
  QFETCH(QString, expected);
  QProcessEnvironment environment = environment_;
  // Changes this run's copy only. HOME still points into the temporary folder, so the fallback
  // below it stays out of the real home directory too.
  if (!xdg_set) environment.remove("XDG_DATA_HOME");

  // No --db here, since the default path is what is being tested.
  QStringList arguments{"--listen", "127.0.0.1:0"};
  if (demo) arguments << "--demo";
  ServiceProcess service(arguments, environment);
  QVERIFY2(service.start(), service.log().constData());
  QVERIFY(QFile::exists(dir_->filePath(expected)));
  QVERIFY(service.log().contains(dir_->filePath(expected).toUtf8()));
  QCOMPARE(service.stop(), 0);
}

void CliTest::busyPortIsAnError() {
  ServiceProcess first(on_free_port(dir_->filePath("first.sqlite3")));
  QVERIFY(first.start());
  const QString taken = QString("127.0.0.1:%1").arg(first.port());

  // The second service gets a database of its own, leaving the port as the only conflict. Its
  // arguments are valid, hence exit code 1 rather than the 2 of refusedStart().
  const Finished second = run_to_exit({"--listen", taken, "--db", dir_->filePath("second.sqlite3")},
                                      environment_);
  QCOMPARE(second.exit_code, 1);
  QCOMPARE(second.err.count('\n'), 1);
  QVERIFY2(second.err.contains(taken.toUtf8()), second.err.constData());
}

void CliTest::demoKitchenKeepsTheBoardBusy() {
  ServiceProcess service(on_free_port(dir_->filePath("demo.sqlite3"), {"--demo"}));
  QVERIFY(service.start());
  QueueClient client(service.port());

  // Both panels have something to show from the start.
  Queue first;
  // The macro evaluates this expression again on each try: it fetches a new queue into first, then
  // tests both lists. first therefore ends up as the snapshot that passed, which the next check
  // compares against. The outer parentheses keep the comma from splitting the macro's arguments.
  QTRY_VERIFY_WITH_TIMEOUT((first = client.queue(), !first.wait.isEmpty() && !first.done.isEmpty()),
                           2000);
  // And it moves on well within one poll of the board.
  QTRY_VERIFY_WITH_TIMEOUT(client.queue() != first, 8000);
  // Staff changes still work next to it.
  QCOMPARE(client.add("STAFF-1").status, 201);
}

// Generates a main() with a QCoreApplication, so the tests need no display. The .moc include below
// is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
