// How soon a change on the staff page's Board tab is on the screen: from the answer to the
// PUT /api/v1/settings that made it to the end of the paint that shows the new label, with
// the real service and a board with --settings-from-service.
//
//   settings_latency_bench [CHANGES]
#include "page/main_page.h"
#include "paint_timed_application.h"
#include "page/order_panel.h"
#include "queue_client.h"
#include "service_process.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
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

}  // namespace

int main(int argc, char* argv[])
{
    PaintTimedApplication app(argc, argv);
    // No argument means 40 changes; 0, a negative number or text that is no number gives 1, so the
    // loop runs at least once.
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    QTemporaryDir data;
    ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
    if (!service.start()) {
        std::fprintf(stderr, "the queue service did not start:\n%s\n", service.log().constData());
        return 1;
    }
    QtWindowShell shell;
    BoardSettings settings;
    settings.polling.queueUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/queue").arg(service.port()));
    settings.fromService = true;
    MainPage page(shell, settings);
    page.resize(1200, 720);
    page.show();
    // Lets the page's first events and paints run before any change is timed.
    QEventLoop settle;
    QTimer::singleShot(std::chrono::seconds(1), &settle, &QEventLoop::quit);
    settle.exec();

    std::vector<double> milliseconds;
    int missed = 0;
    for (int i = 0; i < changes; ++i) {
        // A new text for each change, so a paint that still shows the previous label can't end
        // this one's timing.
        const QString label = QStringLiteral("Tayyor %1").arg(i);
        // Written on the staff thread and read here, hence atomic; the zero time point means no
        // answer yet. `shown` needs no such care, as paints run on this thread.
        std::atomic<Clock::time_point> acknowledged{};
        std::atomic<bool> stored = false;
        std::optional<Clock::time_point> shown;
        app.afterPaint = [&] {
            if (!shown && page.readyPanel()->label()->text() == label)
                shown = Clock::now();
        };
        // The request has a thread of its own because this one must keep handling events for the
        // board to paint.
        std::thread staff([&] {
            QueueClient client(service.port());
            // The scale alternates too: 1 for change 0, 1.25 for change 1, 1 again for change 2.
            const std::string body = R"({"ready-label": ")" + label.toStdString() + R"(", "scale": )" +
                                     (i % 2 ? "1.25" : "1") + "}";
            const Answer answer = client.send("PUT", "/api/v1/settings", body, {{"Content-Type", "application/json"}});
            acknowledged = Clock::now();
            stored = answer.status == 200;
        });
        QElapsedTimer limit;
        limit.start();
        // Waits for both, in either order.
        while ((!shown || acknowledged.load() == Clock::time_point{}) && limit.elapsed() < 10'000)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Must come before `stored` is read, as it is set after `acknowledged`, and before the
        // locals the thread refers to go away.
        staff.join();
        // The callback refers to this round's locals, so a later paint must not find it.
        app.afterPaint = nullptr;
        if (!stored || !shown) {
            ++missed;
            continue;
        }
        // A paint that ends 1 ms before the answer is read counts as 0, not -1.
        const auto latency = std::max(Clock::duration{}, *shown - acknowledged.load());
        milliseconds.push_back(std::chrono::duration<double, std::milli>(latency).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    if (milliseconds.empty()) {
        std::printf("settings change on screen: none of %d shown\n", changes);
        return 1;
    }
    // Rounds down to a figure that was measured: of 40, the median is index 19 and the 90th index
    // 35.
    const auto at = [&](double share) { return milliseconds[std::size_t(share * double(milliseconds.size() - 1))]; };
    std::printf("settings change on screen after its PUT: median %.1f ms, 90th %.1f ms, max %.1f ms over %zu; "
                "%d not shown within 10 s\n",
                at(0.5), at(0.9), milliseconds.back(), milliseconds.size(), missed);
    return missed ? 1 : 0;
}
