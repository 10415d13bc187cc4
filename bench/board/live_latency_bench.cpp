// How soon a change reaches the screen: from the queue service's answer to the POST that
// made it to the end of the board's repaint that shows it, with the real service and the
// board following its event stream beside further plain subscribers, or polling alone.
// With --idle-minutes it measures instead the CPU that the service and the board use while
// nothing changes.
//
//   live_latency_bench [--changes N] [--subscribers N] [--poll-only] [--spread MS] [--idle-minutes M]
#include "page/main_page.h"
#include "paint_timed_application.h"
#include "queue_client.h"
#include "service_process.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds (user + system) a process has used so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces, start after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Plain stream clients beside the board, in processes of their own so their reading costs
// the board nothing.
class Subscribers {
public:
    Subscribers(int count, int port)
    {
        for (int i = 0; i < count; ++i) {
            auto& client = _clients.emplace_back(std::make_unique<QProcess>());
            client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            client->start(QStringLiteral("curl"),
                          {"-sN", "-o", "/dev/null", "-H", "Accept: text/event-stream",
                           QStringLiteral("http://127.0.0.1:%1/api/v1/queue/events").arg(port)});
        }
        for (auto& client : _clients)
            client->waitForStarted();
    }

    ~Subscribers()
    {
        for (auto& client : _clients) {
            client->kill();
            client->waitForFinished(1000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> _clients;
};

void wait(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    std::vector<double> milliseconds;
    int missed = 0;
};

// Half adds, half marks ready: each number is added, then marked ready.
// Each change comes after a random pause of up to `spread`, so that against polling it falls
// anywhere in the period rather than just after the poll that showed the one before.
Figures measure(PaintTimedApplication& app, MainPage& page, int port, int changes, std::chrono::milliseconds spread)
{
    Figures figures;
    for (int i = 0; i < changes; ++i) {
        wait(std::chrono::milliseconds(QRandomGenerator::global()->bounded(qint64(spread.count()) + 1)));
        const bool add = i % 2 == 0;
        const QString number = QStringLiteral("L%1").arg(i / 2);
        std::atomic<Clock::time_point> acknowledged{};
        std::atomic<bool> posted = false;
        std::optional<Clock::time_point> shown;
        app.afterPaint = [&] {
            if (!shown && (add ? page.openedOrders() : page.closedOrders()).contains(number))
                shown = Clock::now();
        };
        std::thread staff([&] {
            QueueClient client(port);
            const Answer answer = add ? client.add(number.toStdString()) : client.ready(number.toStdString());
            acknowledged = Clock::now();
            posted = answer.status / 100 == 2;
        });
        QElapsedTimer limit;
        limit.start();
        while ((!shown || acknowledged.load() == Clock::time_point{}) && limit.elapsed() < 30'000)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        staff.join();
        app.afterPaint = nullptr;
        if (!posted || !shown) {
            ++figures.missed;
            continue;
        }
        // The paint may end before the staff side has read its answer: no wait at all.
        const auto latency = std::max(Clock::duration{}, *shown - acknowledged.load());
        figures.milliseconds.push_back(std::chrono::duration<double, std::milli>(latency).count());
    }
    return figures;
}

void report(const char* what, Figures figures)
{
    auto& ms = figures.milliseconds;
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%s: nothing measured, %d missed\n", what, figures.missed);
        return;
    }
    auto at = [&](double share) { return ms[std::min(ms.size() - 1, std::size_t(share * double(ms.size())))]; };
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%s: %zu changes, p50 %.1f ms, p95 %.1f ms, max %.1f ms, mean %.1f ms, %d missed\n", what,
                ms.size(), at(0.50), at(0.95), ms.back(), sum / double(ms.size()), figures.missed);
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    showWarningsOnly();
    PaintTimedApplication app(argc, argv);
    QCommandLineParser options;
    options.addOptions({
        {"changes", "Changes to measure.", "N", "200"},
        {"subscribers", "Stream subscribers in all, the board among them.", "N", "1"},
        {"poll-only", "The board without its stream, polling every 10 s."},
        {"spread", "Pause before each change, at random up to this.", "MS", "10"},
        {"idle-minutes", "Measure the CPU of an idle service and board instead.", "M"},
    });
    options.process(app);
    const bool live = !options.isSet("poll-only");
    const int subscribers = options.value("subscribers").toInt();

    QTemporaryDir data;
    ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
    if (!service.start()) {
        std::fprintf(stderr, "the queue service did not start:\n%s\n", service.log().constData());
        return 1;
    }
    const Subscribers others(live ? subscribers - 1 : subscribers, service.port());

    QtWindowShell shell;
    BoardSettings settings;
    settings.polling.queueUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/queue").arg(service.port()));
    settings.live = live;
    MainPage page(shell, settings);
    page.resize(1200, 720);
    page.show();
    wait(1s);

    if (options.isSet("idle-minutes")) {
        const auto idle = std::chrono::minutes(options.value("idle-minutes").toInt());
        const double serviceBefore = cpuSeconds(service.pid());
        const double boardBefore = cpuSeconds(QCoreApplication::applicationPid());
        wait(idle);
        const double seconds = std::chrono::duration<double>(idle).count();
        const double serviceCpu = cpuSeconds(service.pid()) - serviceBefore;
        const double boardCpu = cpuSeconds(QCoreApplication::applicationPid()) - boardBefore;
        std::printf("idle %.0f s with %d subscribers: service %.2f s CPU (%.3f %%), board %.2f s CPU (%.3f %%)\n",
                    seconds, subscribers, serviceCpu, 100 * serviceCpu / seconds, boardCpu,
                    100 * boardCpu / seconds);
        return 0;
    }

    const QByteArray what = (live ? "live, " : "polling alone, ") + QByteArray::number(subscribers) + " subscribers";
    report(what.constData(), measure(app, page, service.port(), options.value("changes").toInt(),
                                     std::chrono::milliseconds(options.value("spread").toInt())));
    return 0;
}
