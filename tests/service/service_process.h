#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryFile>

// The queue-service the tests run: the one built beside them, unless QUEUE_SERVICE_BINARY in
// the environment names another, such as one built for another machine that binfmt runs here.
QString queue_service_binary();

// The real queue-service binary, run on a free loopback port for one test.
class ServiceProcess {
 public:
  explicit ServiceProcess(QStringList arguments,
                          QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
  ~ServiceProcess();

  // Runs the service with these limits on open descriptors; before start().
  void limit_descriptors(int soft, int hard);
  // Runs the service in `folder` rather than the test's own; before start().
  void set_working_directory(const QString& folder) { process_.setWorkingDirectory(folder); }

  // Waits for the start line and reads the port from it; false when the service exited or
  // took longer than a few seconds.
  bool start();
  // Waits for the next start line of the same process, which starts again in place, and
  // reads the port from it.
  bool started_again();
  int port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  // Everything the service logged so far.
  QByteArray log();
  // Descriptors the service holds open now, from /proc; -1 when it is not running.
  int open_descriptors() const;

  // SIGTERM, then the exit code (-1 when it had to be killed or crashed).
  int stop();
  // SIGKILL: no chance to flush or clean up.
  void kill();

 private:
  bool wait_for_start_line();

  QStringList arguments_;
  // A file rather than a pipe: a pipe that the test does not drain while it is busy would fill
  // up and stall the service's logging, and with it the requests.
  QTemporaryFile log_file_;
  QProcess process_;
  int port_ = 0;
  int starts_ = 0;  // start lines read from the log so far
};

// A free loopback port and the given database, then `extra`.
QStringList on_free_port(const QString& db_path, const QStringList& extra = {});

// A port free on every address now, for a test that must write it into a config file. It is
// below the kernel's range for ephemeral ports, so that the connections and port-0 listeners
// of the tests running beside this one do not take it before the service binds it.
int unused_port();

struct Finished {
  int exit_code = -1;  // -1: still running after the time limit, then killed
  QByteArray out;
  QByteArray err;
};

// Runs the binary to its end, for options that must make it exit at once.
Finished run_to_exit(const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     const QString& working_directory = {});
