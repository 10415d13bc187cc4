// Linked into a program to make it exit as soon as its first frame has been painted, so
// /usr/bin/time can measure start-up to first frame of the very same code.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

class FirstFrameWatcher : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            // After this paint completes and reaches the backing store.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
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
