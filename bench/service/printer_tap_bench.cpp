// The kitchen printer tap against the real service and a --live board, all on loopback (tills
// on 127.0.0.4 and up, a fake printer on 127.0.0.3):
//  - from a ticket's last byte, sent by a till, to the end of the board's paint that shows its
//    number, one ticket at a time;
//  - 100 tickets from 4 tills at once: until all are on the board and all printed, checked
//    byte for byte;
//  - what passing through adds to a job: a status request answered, and a whole job taken,
//    straight to the printer against through the tap.
//
//   printer_tap_bench [--tickets N] [--jobs N]
#include "encoded_tickets.h"
#include "fake_printer.h"
#include "page/main_page.h"
#include "paint_timed_application.h"
#include "raw_connection.h"
#include "service_process.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Caps each single wait, not the whole run: one ticket may spend this long on its connection and
// the board.
constexpr int kLimitMs = 30'000;

// Runs an event loop rather than sleeping, so the board on this same thread goes on receiving and
// painting meanwhile.
void wait(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Takes the figures by value, so sorting leaves the caller's order alone. Misses are only counted,
// never mixed into the percentiles.
void report(const char* what, std::vector<double> figures, int missed = 0)
{
    std::sort(figures.begin(), figures.end());
    if (figures.empty()) {
        std::printf("%s: nothing measured, %d missed\n", what, missed);
        return;
    }
    // Picks the figure at that share of the sorted list, without interpolating: of 100 figures,
    // 0.5 gives index 50 and 0.95 gives index 95.
    auto at = [&](double share) { return figures[std::min(figures.size() - 1, std::size_t(share * double(figures.size())))]; };
    std::printf("%s: %zu, p50 %.2f ms, p95 %.2f ms, max %.2f ms, %d missed\n", what, figures.size(), at(0.5),
                at(0.95), figures.back(), missed);
}

// The encoded ticket with `number` in place of its 417.
std::string ticketFor(const std::string& plain, int number)
{
    // Replaces the first 417 only. A four-digit number makes the job one byte longer, and a ticket
    // without 417 makes replace throw std::out_of_range.
    return std::string(plain).replace(plain.find("417"), 3, std::to_string(number));
}

// Runs `work` on a thread while the board's events go on; false when it took too long.
bool whileBoardRuns(PaintTimedApplication& app, const std::function<void()>& work, const std::function<bool()>& done)
{
    // Written by the worker and read by the board's thread, hence atomic; done() is called on the
    // board's thread only.
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        work();
        finished = true;
    });
    QElapsedTimer limit;
    limit.start();
    // Both conditions are needed: the worker may return before the board has painted, and the
    // paint may come while the worker still waits for its connection to close.
    while ((!finished || !done()) && limit.elapsed() < kLimitMs)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Joined even after the limit has passed, since the work uses the caller's locals by reference
    // and destroying a joinable thread would end the program.
    worker.join();
    return done();
}

void lastByteToBoard(PaintTimedApplication& app, MainPage& page, int tapPort, const std::string& plain, int tickets)
{
    std::vector<double> figures;
    int missed = 0;
    for (int i = 0; i < tickets; ++i) {
        // Each ticket gets its own number, so one still on the board cannot be taken for the next.
        // Up to 1000 tickets they also stay below the 2000s that fourTills uses.
        const QString number = QString::number(1000 + i);
        const std::string job = ticketFor(plain, 1000 + i);
        std::optional<Clock::time_point> shown;
        // Set on the worker and read in the paint hook. The zero time point means that the job is
        // not yet handed over, and paints until then are not counted.
        std::atomic<Clock::time_point> sent{};
        // Runs on the board's thread after a paint and keeps only the first time the number is
        // there, so later repaints do not lengthen the figure.
        app.afterPaint = [&] {
            if (!shown && sent.load() != Clock::time_point{} && page.openedOrders().contains(number))
                shown = Clock::now();
        };
        const bool ok = whileBoardRuns(app, [&] {
            RawConnection till(tapPort, 0, "127.0.0.4");
            till.send(job);
            sent = Clock::now();
            till.finish_sending();
            till.closed_within(kLimitMs);
        }, [&] { return shown.has_value(); });
        // The hook refers to this round's locals, so it must be gone before they are, or the next
        // paint would use dead variables.
        app.afterPaint = nullptr;
        if (!ok) {
            ++missed;
            continue;
        }
        figures.push_back(ms(*shown - sent.load()));
        wait(20ms);
    }
    report("ticket's last byte to the number painted on the --live board", figures, missed);
}

void fourTills(PaintTimedApplication& app, MainPage& page, const FakePrinter& printer, int tapPort, const std::string& plain)
{
    std::vector<std::string> jobs;
    for (int number = 2000; number < 2100; ++number)
        jobs.push_back(ticketFor(plain, number));
    // The printer still holds the jobs of the measurement before; this count lets the comparison
    // below leave them out.
    const std::size_t printedBefore = printer.jobs().size();
    const auto onBoard = [&] {
        const QStringList& shown = page.openedOrders();
        return std::all_of(jobs.begin(), jobs.end(), [&](const std::string& job) {
            // Reads the number back out of the job: the four characters after its first '#', which
            // is where the ticket must carry what ticketFor put in.
            return shown.contains(QString::fromStdString(job.substr(job.find('#') + 1, 4)));
        });
    };
    std::optional<Clock::time_point> allShown;
    app.afterPaint = [&] {
        if (!allShown && onBoard())
            allShown = Clock::now();
    };
    const auto start = Clock::now();
    std::atomic<int> printed = 0;
    whileBoardRuns(app, [&] {
        std::vector<std::thread> tills;
        tills.reserve(4);
        for (int till = 0; till < 4; ++till)
            tills.emplace_back([&, till] {
                const std::string from = "127.0.0." + std::to_string(10 + till);
                // Deals the jobs out like cards: till 1 sends jobs 1, 5, 9 and so on up to 97, so
                // each till has 25 and no job is sent twice.
                for (auto i = std::size_t(till); i < jobs.size(); i += 4) {
                    RawConnection connection(tapPort, 0, from);
                    connection.send(jobs[i]);
                    connection.finish_sending();
                    if (connection.closed_within(kLimitMs))
                        ++printed;
                }
            });
        for (auto& till : tills)
            till.join();
    }, [&] { return allShown.has_value(); });
    const auto tillsDone = Clock::now();
    const bool allPrinted = printer.wait_for_jobs(printedBefore + jobs.size(), kLimitMs);
    const auto printedAt = Clock::now();
    app.afterPaint = nullptr;
    auto got = printer.jobs();
    got.erase(got.begin(), got.begin() + std::ptrdiff_t(printedBefore));
    // Four tills race, so the order of arrival means nothing. Sorting both sides compares the
    // contents alone, and a lost, doubled or altered job still shows. No till or paint hook reads
    // the jobs any more.
    std::sort(got.begin(), got.end());
    std::sort(jobs.begin(), jobs.end());
    std::printf("100 tickets from 4 tills at once: %d acknowledged, tills done in %.0f ms, all on the "
                "board after %s, all printed after %.0f ms, %s\n",
                printed.load(), ms(tillsDone - start),
                allShown ? qPrintable(QString::number(ms(*allShown - start), 'f', 0) + " ms") : "never",
                ms(printedAt - start),
                allPrinted && got == jobs ? "byte-identical" : "NOT byte-identical");
}

// One job with a status request first: until its answer, and until the connection is closed
// after the whole job.
struct JobTimes {
    std::vector<double> answer;
    std::vector<double> whole;
};

JobTimes timeJobs(const std::string& to, int port, const std::string& job, int count)
{
    JobTimes times;
    for (int i = 0; i < count; ++i) {
        // Started before connecting, so both figures include the connection, and the whole job's
        // also includes the status request and its answer.
        const auto start = Clock::now();
        RawConnection till(port, 0, "127.0.0.4", to);
        till.send("\x10\x04\x01");
        // Without the printer's answer the job is given up and enters neither list; one whose
        // connection does not close in time still counts for the answer.
        if (!till.read(kLimitMs, std::string(1, FakePrinter::kOwnAnswer)))
            continue;
        times.answer.push_back(ms(Clock::now() - start));
        till.send(job);
        till.finish_sending();
        if (till.closed_within(kLimitMs))
            times.whole.push_back(ms(Clock::now() - start));
    }
    return times;
}

double median(std::vector<double> figures)
{
    // No time can be negative, so -1 marks that nothing was measured.
    if (figures.empty())
        return -1;
    std::sort(figures.begin(), figures.end());
    // With an even count this is the upper of the two middle figures: index 100 of 200.
    return figures[figures.size() / 2];
}

void passThrough(const FakePrinter& printer, int tapPort, const std::string& job, const char* what, int count)
{
    const JobTimes direct = timeJobs("127.0.0.3", printer.port(), job, count);
    const JobTimes tapped = timeJobs("127.0.0.1", tapPort, job, count);
    std::printf("%s, %d jobs, medians: status answered %.2f ms straight, %.2f ms through the tap "
                "(+%.2f ms); whole job %.2f ms straight, %.2f ms through the tap (+%.2f ms)\n",
                what, count, median(direct.answer), median(tapped.answer),
                median(tapped.answer) - median(direct.answer), median(direct.whole), median(tapped.whole),
                median(tapped.whole) - median(direct.whole));
}

}  // namespace

int main(int argc, char* argv[])
{
    // Must come before the application is constructed, because Qt chooses its platform plugin
    // then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    showWarningsOnly();
    PaintTimedApplication app(argc, argv);
    QCommandLineParser options;
    options.addOptions({
        {"tickets", "Tickets to time one at a time to the board.", "N", "100"},
        {"jobs", "Jobs to time straight and through the tap.", "N", "200"},
    });
    options.process(app);

    QString error;
    const auto tickets = encoded_tickets(&error);
    if (tickets.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const std::string plain = tickets["plain"].toStdString();
    const std::string logo = tickets["raster_logo"].toStdString();

    // Started before the service, which is given the printer's address on its command line.
    FakePrinter printer;
    if (!printer.start())
        return 1;
    // Declared before the service, so it is destroyed after it and the database's directory
    // outlasts the process using it.
    QTemporaryDir data;
    ServiceProcess service(on_free_port(data.filePath("queue.sqlite3"),
                                        {"--printer-listen", "127.0.0.1:0", "--printer-forward",
                                         QString::fromStdString(printer.address())}));
    if (!service.start()) {
        std::fprintf(stderr, "the queue service did not start:\n%s\n", service.log().constData());
        return 1;
    }
    // The tap listens on port 0, so the system picks the port and only the service's log tells it:
    // "tills print to host:41234," yields 41234.
    static const QRegularExpression tap(R"(tills print to [^ ]*:(\d+),)");
    const int tapPort = tap.match(QString::fromUtf8(service.log())).captured(1).toInt();

    QtWindowShell shell;
    BoardSettings settings;
    settings.polling.queueUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/queue").arg(service.port()));
    settings.live = true;
    MainPage page(shell, settings);
    page.resize(1200, 720);
    page.show();
    // Lets the page load and settle, so that the first ticket's time does not include starting up.
    wait(1s);

    lastByteToBoard(app, page, tapPort, plain, options.value("tickets").toInt());
    fourTills(app, page, printer, tapPort, plain);
    const int jobs = options.value("jobs").toInt();
    passThrough(printer, tapPort, plain, "plain ticket", jobs);
    passThrough(printer, tapPort, logo, "ticket with a raster logo", jobs);
    // A tenth of the jobs, as each is large: 200 becomes 20, and fewer than 10 leaves none to
    // time.
    passThrough(printer, tapPort, std::string(1 << 20, '\0'), "1 MB job", jobs / 10);
    return 0;
}
