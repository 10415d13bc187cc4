// The real board tells systemd it is ready and pings the watchdog, heard on a NOTIFY_SOCKET
// the test listens on, as systemd would.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A datagram socket bound to a path, as systemd's notify socket is.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : _path(path)
    {
        _fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        if (_fd < 0 || std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        if (bind(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(_fd);
            _fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (_fd >= 0)
            close(_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isOpen() const { return _fd >= 0; }

    // The messages that come within `wait`, each whole.
    QList<QByteArray> messagesWithin(std::chrono::milliseconds wait)
    {
        QList<QByteArray> messages;
        const auto end = Clock::now() + wait;
        for (auto left = wait; left > std::chrono::milliseconds::zero();
             left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())) {
            pollfd ready{_fd, POLLIN, 0};
            if (poll(&ready, 1, int(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = recv(_fd, buffer, sizeof buffer, 0);
            if (got > 0)
                messages << QByteArray(buffer, got).trimmed();
        }
        return messages;
    }

    // Waits up to `limit` for `message`; false when it did not come.
    bool awaits(const QByteArray& message, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (messagesWithin(std::chrono::milliseconds(100)).contains(message))
                return true;
        }
        return false;
    }

private:
    QString _path;
    int _fd = -1;
};

constexpr auto generous = std::chrono::seconds(15);

}  // namespace

class SystemdWatchdogTest : public QObject {
    Q_OBJECT

private slots:
    // A short watchdog period, so pings come often: WATCHDOG_USEC 0.4 s means one each 0.2 s.
    void readyThenPingsWhileTheLoopRuns()
    {
        QTemporaryDir dir;
        NotifySocket systemd(dir.filePath("notify"));
        QVERIFY(systemd.isOpen());
        QProcess board;
        startBoard(board, dir, {{"WATCHDOG_USEC", "400000"}});

        QVERIFY(systemd.awaits("READY=1", generous));
        QVERIFY(systemd.awaits("WATCHDOG=1", generous));

        // Stopped, the board's loop cannot ping; systemd would kill it. Let go, it pings again.
        QCOMPARE(kill(pid_t(board.processId()), SIGSTOP), 0);
        systemd.messagesWithin(std::chrono::milliseconds(300));  // any sent just before
        QVERIFY(systemd.messagesWithin(std::chrono::milliseconds(1000)).isEmpty());
        QCOMPARE(kill(pid_t(board.processId()), SIGCONT), 0);
        QVERIFY(systemd.awaits("WATCHDOG=1", generous));
        stop(board);
    }

    // No watchdog asked for: ready once, then nothing, so an idle board stays idle.
    void noPingsWithoutAWatchdog()
    {
        QTemporaryDir dir;
        NotifySocket systemd(dir.filePath("notify"));
        QVERIFY(systemd.isOpen());
        QProcess board;
        startBoard(board, dir, {});

        QVERIFY(systemd.awaits("READY=1", generous));
        QVERIFY(systemd.messagesWithin(std::chrono::milliseconds(1500)).isEmpty());
        stop(board);
    }

private:
    static void startBoard(QProcess& board, const QTemporaryDir& dir, const QList<std::pair<QString, QString>>& extra)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", dir.path());
        environment.insert("NOTIFY_SOCKET", dir.filePath("notify"));
        environment.remove("WATCHDOG_USEC");
        environment.remove("WATCHDOG_PID");
        for (const auto& [name, value] : extra)
            environment.insert(name, value);
        board.setProcessEnvironment(environment);
        board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Nothing listens on port 9 of loopback: the polls fail at once and harmlessly.
        board.start(ORDER_BOARD_BINARY, {"--url", "http://127.0.0.1:9/api/v1/queue", "--period", "3600"});
        QVERIFY(board.waitForStarted());
    }

    static void stop(QProcess& board)
    {
        board.terminate();
        if (!board.waitForFinished(10000))
            board.kill();
    }
};

QTEST_GUILESS_MAIN(SystemdWatchdogTest)
#include "systemd_watchdog_test.moc"
