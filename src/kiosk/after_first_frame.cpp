#include "kiosk/after_first_frame.h"

#include <QEvent>
#include <QObject>

namespace {

class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QObject& window, std::function<void()> step) : QObject(&window), _step(std::move(step))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window's repaint is one UpdateRequest, whose painting and flush end before the
        // queued step runs; its children paint within it, and may cover it whole.
        if (event->type() == QEvent::UpdateRequest) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, [this] {
                _step();
                deleteLater();
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> _step;
};

}  // namespace

void afterFirstFrame(QObject& window, std::function<void()> step)
{
    new FirstFrameWatch(window, std::move(step));
}
