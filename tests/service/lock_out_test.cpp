// Machines on the shop's network (127.0.0.2 to 127.0.0.9 stand in for them) take every
// connection and event-stream place they can for half a minute, readers and non-readers,
// holding and churning. The real board on 127.0.0.1 must not notice: each of its polls is
// answered, its live stream is accepted, a GET from there stays fast, the service stays
// within its descriptors and its log stays short.

#include "queue_client.h"
#include "service_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class LockOutTest : public QObject {
  Q_OBJECT

 private slots:
  void boardIsServedWhileOthersTakeAllTheyCan();
};

namespace {

using Clock = std::chrono::steady_clock;

// 224 connections for the service, 56 of them and 16 stream places kept for the board.
constexpr int kDescriptors = 256;
constexpr int kOthersShare = 224 - 56;
constexpr auto kAttack = 30s;

// What each address of the crowd does with its connections; together more than its cap
// of 32, and more stream places than all others may have.
enum class Role {
  holder,       // connects and sends nothing
  slow_sender,  // a request that never ends, a byte a second
  non_reader,   // a few requests at once, and never reads an answer
  streamer,     // subscribes to the event stream and never reads it
  churner,      // one request, the answer, the close, again
};
constexpr std::pair<Role, int> kRoles[] = {{Role::holder, 12}, {Role::slow_sender, 8},
                                           {Role::non_reader, 6}, {Role::streamer, 8},
                                           {Role::churner, 6}};

bool reads(Role role) { return role != Role::non_reader && role != Role::streamer; }

std::string pipelined_gets(int count) {
  std::string requests;
  for (int i = 0; i < count; ++i) requests += "GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return requests;
}

std::string opening_bytes(Role role) {
  switch (role) {
    case Role::holder: return {};
    case Role::slow_sender: return "GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    case Role::non_reader: return pipelined_gets(8);
    case Role::streamer: return "GET /api/v1/queue/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    case Role::churner:
      return "GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }
  return {};
}

// The crowd: a thread per address, each driving its connections without blocking, and opening
// again whatever the service closes, a few each round so as to press without spinning.
class Crowd {
 public:
  Crowd(int port, int first_address, int last_address) : port_(port) {
    for (int a = first_address; a <= last_address; ++a)
      threads_.emplace_back([this, a] { run("127.0.0." + std::to_string(a)); });
  }
  ~Crowd() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  std::atomic<long> connections{0};
  std::atomic<long> refusals{0};  // 503 answers seen

 private:
  static constexpr auto kRound = 100ms;
  static constexpr int kOpensPerRound = 3;
  // A non-reader that is left open starts again after a while, as an attacker would.
  static constexpr auto kNonReaderLife = 12s;

  struct Client {
    explicit Client(Role r) : role(r) {}
    Role role;
    int fd = -1;
    bool connecting = false;
    Clock::time_point opened;
    Clock::time_point next_byte;
    std::string received;
  };

  void open(Client& client, const std::string& address) {
    client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client.fd < 0) return;
    if (!reads(client.role)) {
      const int small = 2048;
      setsockopt(client.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &source.sin_addr);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(static_cast<uint16_t>(port_));
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(client.fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(client.fd, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0 &&
         errno != EINPROGRESS))
      return close(client);
    client.connecting = true;
    client.opened = Clock::now();
    client.received.clear();
    ++connections;
  }

  static void close(Client& client) {
    if (client.fd >= 0) ::close(client.fd);
    client.fd = -1;
  }

  void connected(Client& client) {
    client.connecting = false;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return close(client);
    const std::string bytes = opening_bytes(client.role);
    if (!bytes.empty()) ::send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    client.next_byte = Clock::now() + 1s;
  }

  void readable(Client& client) {
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::recv(client.fd, chunk, sizeof chunk, 0)) > 0)
      if (client.received.size() < 64) client.received.append(chunk, static_cast<std::size_t>(got));
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      if (client.received.starts_with("HTTP/1.1 503")) ++refusals;
      close(client);
    }
  }

  // A non-reader looks only at how its end came: a refusal, a deadline or a drop.
  void hung_up(Client& client) {
    char start[12];
    if (::recv(client.fd, start, sizeof start, MSG_PEEK) == sizeof start &&
        std::string_view(start, sizeof start) == "HTTP/1.1 503")
      ++refusals;
    close(client);
  }

  // Opens again a few of those that were closed, from a point that moves on each round, so
  // that every role keeps pressing.
  void round(std::vector<Client>& clients, std::size_t turn, const std::string& address) {
    int opens = 0;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& client = clients[(turn + i) % clients.size()];
      if (client.fd < 0) {
        if (opens++ < kOpensPerRound) open(client, address);
      } else if (client.role == Role::slow_sender && !client.connecting && now >= client.next_byte) {
        ::send(client.fd, "x", 1, MSG_NOSIGNAL);
        client.next_byte = now + 1s;
      } else if (client.role == Role::non_reader && now - client.opened > kNonReaderLife) {
        close(client);
      }
    }
  }

  void run(const std::string& address) {
    std::vector<Client> clients;
    for (const auto& [role, count] : kRoles)
      for (int i = 0; i < count; ++i) clients.push_back(Client{role});
    auto next_round = Clock::now();
    std::size_t turn = 0;
    std::vector<pollfd> watched;
    std::vector<Client*> watched_clients;
    while (!stop_) {
      if (Clock::now() >= next_round) {
        round(clients, turn++, address);
        next_round += kRound;
      }
      watched.clear();
      watched_clients.clear();
      for (Client& client : clients) {
        if (client.fd < 0) continue;
        const short events = client.connecting ? POLLOUT : reads(client.role) ? POLLIN : POLLRDHUP;
        watched.push_back({client.fd, events, 0});
        watched_clients.push_back(&client);
      }
      ::poll(watched.data(), watched.size(), static_cast<int>(kRound.count()));
      for (std::size_t i = 0; i < watched.size(); ++i) {
        Client& client = *watched_clients[i];
        const short happened = watched[i].revents;
        if (happened == 0) continue;
        if (client.connecting) connected(client);
        else if (reads(client.role)) readable(client);
        else hung_up(client);
      }
    }
    for (Client& client : clients) close(client);
  }

  int port_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// GET times of one service, in ms.
struct Latencies {
  std::vector<qint64> answered;
  int failed = 0;

  void add(qint64 took) {
    if (took >= 0) answered.push_back(took);
    else ++failed;
  }
  qint64 percentile(double share) const {
    if (answered.empty()) return -1;
    std::vector<qint64> sorted = answered;
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(std::ceil(share * double(sorted.size()))) - 1;
    return sorted[std::min(at, sorted.size() - 1)];
  }
  QString summary() const {
    return QString("%1 answered, %2 failed; p50 %3 ms, p99 %4 ms, slowest %5 ms")
        .arg(answered.size())
        .arg(failed)
        .arg(percentile(0.5))
        .arg(percentile(0.99))
        .arg(percentile(1.0));
  }
};

// CPU time a process has used, in ms, from /proc.
qint64 cpu_ms(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 /
         sysconf(_SC_CLK_TCK);
}

int lines_of(const QByteArray& log) { return int(log.count('\n')); }
int lines_with(const QByteArray& log, const char* text) {
  int count = 0;
  for (const QByteArray& line : log.split('\n')) count += line.contains(text) ? 1 : 0;
  return count;
}

// The real board, polling every second and following the live stream.
class Board {
 public:
  Board(int port, const QString& config_home) {
    log_.open();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", config_home);  // no operator's config file
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(log_.fileName());
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(ORDER_BOARD_BINARY,
                   {"--url", QString("http://127.0.0.1:%1/api/v1/queue").arg(port), "--period",
                    "1", "--live"});
  }
  ~Board() {
    process_.kill();
    process_.waitForFinished();
  }
  bool started() { return process_.waitForStarted(); }
  QByteArray stop() {
    process_.terminate();
    if (!process_.waitForFinished(10'000)) process_.kill();
    QFile file(log_.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  QTemporaryFile log_;
  QProcess process_;
};

}  // namespace

void LockOutTest::boardIsServedWhileOthersTakeAllTheyCan() {
  // What the crowd may add to a GET from 127.0.0.1 at the 99th percentile. A twin service that
  // nobody crowds, asked in turn, shows what the machine itself costs at the time: on a busy
  // test machine that can be tens of ms.
  [[maybe_unused]] constexpr qint64 kP99AddedLimitMs = 50;
  constexpr int kLogLinesLimit = 100;
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  service.limit_descriptors(kDescriptors, kDescriptors);
  QVERIFY(service.start());
  const int port = service.port();
  ServiceProcess twin(on_free_port(dir.filePath("twin.sqlite3")));
  QVERIFY(twin.start());

  // The crowd holds all that other addresses may have before the board starts.
  const int idle_descriptors = service.open_descriptors();
  Crowd crowd(port, 2, 9);
  int held = 0;
  for (QDeadlineTimer filling(10'000); !filling.hasExpired() && held < kOthersShare;
       QTest::qWait(100))
    held = service.open_descriptors() - idle_descriptors;
  QVERIFY2(held >= kOthersShare, qPrintable(QString("the crowd holds only %1").arg(held)));
  const int log_lines_before = lines_of(service.log());

  Board board(port, dir.path());
  QVERIFY(board.started());
  QueueClient staff(port);
  QueueClient twin_staff(twin.port());
  Latencies crowded;
  Latencies calm;
  int most_descriptors = 0;
  int changes = 0;
  const qint64 cpu_before = cpu_ms(service.pid());
  const auto start = Clock::now();
  auto next_change = start + 2s;
  while (Clock::now() - start < kAttack) {
    crowded.add(timed_get(port));
    calm.add(timed_get(twin.port()));
    most_descriptors = std::max(most_descriptors, service.open_descriptors());
    // The last change leaves the board time to show it.
    if (Clock::now() >= next_change && Clock::now() - start < kAttack - 3s) {
      const std::string number = "A" + std::to_string(++changes);
      QCOMPARE(staff.add(number).status, 201);
      QCOMPARE(twin_staff.add(number).status, 201);  // the same work but for the crowd
      next_change += 5s;
    }
    std::this_thread::sleep_for(100ms);
  }
  const qint64 cpu_used = cpu_ms(service.pid()) - cpu_before;
  const QByteArray board_log = board.stop();
  const QByteArray service_log = service.log();
  const int log_growth = lines_of(service_log) - log_lines_before;

  const int polls = lines_with(board_log, "fetching...");
  const int live_updates = int(board_log.split('\n').count("live update"));
  const int failures = lines_with(board_log, "unreachable") + lines_with(board_log, "ignored");
  // Every poll and every live update ends with the two counts, answered or not.
  const int poll_answers = lines_with(board_log, "_openedOrders: ") - live_updates - failures;
  qInfo("board: %d polls, %d answered, %d live updates for %d changes", polls, poll_answers,
        live_updates, changes);
  qInfo("GET from 127.0.0.1, crowded service: %s", qPrintable(crowded.summary()));
  qInfo("GET from 127.0.0.1, calm twin:       %s", qPrintable(calm.summary()));
  qInfo("service: at most %d of %d descriptors; log grew by %d lines; %lld ms of CPU",
        most_descriptors, kDescriptors, log_growth, cpu_used);
  qInfo("crowd: %ld connections opened, %ld answered 503", crowd.connections.load(),
        crowd.refusals.load());

  QVERIFY2(polls >= 15, board_log.constData());
  QVERIFY2(poll_answers >= polls - 1, board_log.constData());  // the last may be on its way
  QCOMPARE(failures, 0);
  // The stream was accepted and stayed: the queue at once, then every change.
  QVERIFY2(live_updates >= changes + 1, board_log.constData());
  QCOMPARE(lines_with(board_log, "live stream lost"), 0);
  QCOMPARE(crowded.failed, 0);
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer the service spends several times the CPU on the crowd, enough to
  // fill a busy machine's share: its GET times then measure the sanitizer, not the service.
  QVERIFY2(crowded.percentile(0.99) < calm.percentile(0.99) + kP99AddedLimitMs,
           qPrintable(crowded.summary()));
#endif
  QVERIFY(most_descriptors < kDescriptors);
  QVERIFY2(log_growth < kLogLinesLimit, service_log.constData());
  // The crowd did press: it was refused, and the refusals were summed up.
  QVERIFY(crowd.refusals > 0);
  QVERIFY2(service_log.contains("in the last 10 s: "), service_log.constData());
}

QTEST_GUILESS_MAIN(LockOutTest)
#include "lock_out_test.moc"
