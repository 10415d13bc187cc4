// Runs the board page against a queue server with a short period and reports memory and
// open descriptors as the polls add up. Fails when, after the first half of the polls (at
// most 1,000), peak RSS grows by 2 MB or more, more descriptors other than sockets are ever
// open at once than were during those first polls, or more sockets than Qt keeps to a host.
// Usage: poll_soak URL POLLS PERIOD_MS [TIMEOUT_MS]
#include "page/main_page.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

long completedPolls = 0;
long targetPolls = 0;

// Qt keeps up to six connections to one host and may open another while one is on its way
// back to the pool, so sockets are held to that bound rather than to the baseline.
constexpr qsizetype connectionsPerHost = 6;

struct Usage {
    long peakKilobytes = 0;
    qsizetype openFds = 0;  // sockets not counted
    qsizetype sockets = 0;
};
Usage baseline;
qsizetype mostFdsLater = 0;
qsizetype mostSockets = 0;
bool grew = false;

// AddressSanitizer holds freed memory back in quarantine, so RSS says nothing there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool rssIsMeaningful = false;
#else
constexpr bool rssIsMeaningful = true;
#endif

long statusKilobytes(const char* field)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    const auto match = QRegularExpression(QString("%1:\\s+(\\d+) kB").arg(field)).match(status.readAll());
    return match.captured(1).toLong();
}

Usage measure()
{
    Usage usage{statusKilobytes("VmHWM")};
    const QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        if (!QFileInfo(fds.filePath(fd)).symLinkTarget().contains("socket:"))
            ++usage.openFds;
        else
            ++usage.sockets;
    }
    return usage;
}

void report()
{
    const Usage now = measure();
    std::printf("polls %7ld  rss %6ld kB  peak rss %6ld kB  open fds %lld and sockets %lld\n", completedPolls,
                statusKilobytes("VmRSS"), now.peakKilobytes, static_cast<long long>(now.openFds),
                static_cast<long long>(now.sockets));
    std::fflush(stdout);
}

long baselinePolls()
{
    return std::min(1000L, targetPolls / 2);
}

void finish()
{
    const long growth = measure().peakKilobytes - baseline.peakKilobytes;
    grew = (rssIsMeaningful && growth >= 2048) || mostFdsLater > baseline.openFds || mostSockets > connectionsPerHost;
    std::printf("after poll %ld: peak RSS %+ld kB, most open fds %lld then %lld, most sockets %lld: %s\n",
                baselinePolls(), growth, static_cast<long long>(baseline.openFds),
                static_cast<long long>(mostFdsLater), static_cast<long long>(mostSockets), grew ? "GREW" : "bounded");
}

bool isCheckpoint(long polls)
{
    for (long mark = 100; mark <= polls; mark *= 10)
        if (polls == mark)
            return true;
    return polls == targetPolls;
}

// The page's count lines mark each finished poll; the rest of the log is kept quiet.
void countPolls(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!message.startsWith("_closedOrders: "))
        return;
    ++completedPolls;
    if (isCheckpoint(completedPolls))
        report();
    const Usage now = measure();
    if (completedPolls <= baselinePolls())
        baseline = {now.peakKilobytes, std::max(baseline.openFds, now.openFds)};
    else
        mostFdsLater = std::max(mostFdsLater, now.openFds);
    mostSockets = std::max(mostSockets, now.sockets);
    if (completedPolls == targetPolls) {
        finish();
        QCoreApplication::exit(grew ? 1 : 0);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: poll_soak URL POLLS PERIOD_MS [TIMEOUT_MS]\n");
        return 2;
    }
    targetPolls = std::atol(argv[2]);
    BoardSettings settings{.polling = {.queueUrl = QUrl(argv[1]), .period = std::chrono::milliseconds(std::atol(argv[3]))}};
    if (argc > 4)
        settings.polling.answerTimeout = std::chrono::milliseconds(std::atol(argv[4]));

    qInstallMessageHandler(countPolls);
    QtWindowShell shell;
    MainPage page(shell, settings);
    page.resize(1200, 720);
    page.show();
    return QApplication::exec();
}
