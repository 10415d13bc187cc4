/*
 * Runs the queue-service binary as a child process and follows it through its log. The merged
 * output goes to a temporary file, and the start line found there gives the port, so the port is
 * known only once a start has succeeded. A count of start lines already read lets the same search
 * serve a first start and a later one in place. One-shot runs use a separate process with its
 * output on pipes.
 */
#include "service_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

namespace {

constexpr int kStartLimitMs = 10'000;

// A test that crashes or times out must not leave services behind.
void end_with_the_test() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace

QString queue_service_binary() {
  const QString named = qEnvironmentVariable("QUEUE_SERVICE_BINARY");
  return named.isEmpty() ? QStringLiteral(QUEUE_SERVICE_BINARY) : named;
}

ServiceProcess::ServiceProcess(QStringList arguments, QProcessEnvironment environment)
    : arguments_(std::move(arguments)) {
  // Opening creates the file and gives it the name that the redirection below needs.
  log_file_.open();
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardOutputFile(log_file_.fileName());
  process_.setChildProcessModifier(end_with_the_test);
}

void ServiceProcess::limit_descriptors(int soft, int hard) {
  // Replaces the modifier set in the constructor, so the new one must call end_with_the_test()
  // itself.
  process_.setChildProcessModifier([soft, hard] {
    end_with_the_test();
    const rlimit limit{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    setrlimit(RLIMIT_NOFILE, &limit);
  });
}

ServiceProcess::~ServiceProcess() {
  if (process_.state() != QProcess::NotRunning) kill();
}

bool ServiceProcess::start() {
  process_.start(queue_service_binary(), arguments_);
  if (!process_.waitForStarted(kStartLimitMs)) return false;
  starts_ = 0;  // the log starts anew with the process
  return wait_for_start_line();
}

bool ServiceProcess::started_again() { return wait_for_start_line(); }

// Rereads the whole log on each round and skips the first `starts_` matches. After start() has
// counted one line, started_again() passes over it and takes the port from the second.
bool ServiceProcess::wait_for_start_line() {
  static const QRegularExpression started(R"(listening on http://[^ ]*:(\d+),)");
  const QDeadlineTimer deadline(kStartLimitMs);
  while (!deadline.hasExpired()) {
    auto matches = started.globalMatch(QString::fromUtf8(log()));
    int seen = 0;
    while (matches.hasNext()) {
      const auto match = matches.next();
      if (++seen <= starts_) continue;
      port_ = match.captured(1).toInt();
      starts_ = seen;
      return true;
    }
    // Also the 10 ms pause between two looks at the log.
    if (process_.waitForFinished(10)) return false;
  }
  return false;
}

QByteArray ServiceProcess::log() {
  QFile file(log_file_.fileName());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int ServiceProcess::open_descriptors() const {
  if (process_.state() != QProcess::Running) return -1;
  const QDir fds(QString("/proc/%1/fd").arg(process_.processId()));
  // QDir::System keeps sockets and pipes in the count, whose links in /proc point to no real path.
  return fds.exists() ? int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()) : -1;
}

int ServiceProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return process_.exitCode();
  process_.terminate();
  if (!process_.waitForFinished(kStartLimitMs)) {
    kill();
    return -1;
  }
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void ServiceProcess::kill() {
  process_.kill();
  process_.waitForFinished(kStartLimitMs);
}

QStringList on_free_port(const QString& db_path, const QStringList& extra) {
  // Port 0 lets the kernel choose, so tests running side by side don't collide.
  return QStringList{"--listen", "127.0.0.1:0", "--db", db_path} + extra;
}

int unused_port() {
  for (;;) {
    // The upper bound is exclusive: 32767 is the highest port tried.
    const int port = QRandomGenerator::global()->bounded(20'000, 32'768);
    QTcpServer probe;
    if (probe.listen(QHostAddress::Any, quint16(port))) return port;
  }
}

Finished run_to_exit(const QStringList& arguments, const QProcessEnvironment& environment,
                     const QString& working_directory) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(working_directory);
  process.start(queue_service_binary(), arguments);
  Finished result;
  // Output is buffered during the wait, so a killed run still returns what it printed.
  if (!process.waitForFinished(kStartLimitMs)) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::NormalExit) {
    result.exit_code = process.exitCode();
  }
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}
