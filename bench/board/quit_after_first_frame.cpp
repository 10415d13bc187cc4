// Linked into a program to make it exit as soon as its first frame has been painted, so
// /usr/bin/time can measure start-up to first frame of the very same code. It prints when
// that frame was done, in microseconds of the real-time clock, for timings that leave out
// the way out.
#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <cstdio>

namespace {

class FirstFrameWatcher : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            // Ahead of anything else waiting, so it runs as soon as this paint has completed
            // and reached the backing store, not after what the program does next.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(now);
        std::printf("%lld\n", static_cast<long long>(microseconds.count()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    bool _seen = false;
};

void watchFirstFrame()
{
    qApp->installEventFilter(new FirstFrameWatcher);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFirstFrame)
