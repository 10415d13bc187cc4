#include "shell/idle_pointer_hider.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

IdlePointerHider::IdlePointerHider(QWidget& window, std::chrono::milliseconds idleTime)
    : _window(window)
{
    _idle.setSingleShot(true);
    _idle.setInterval(idleTime);
    connect(&_idle, &QTimer::timeout, this, [this] { setHidden(_window.isFullScreen()); });
    // Application-wide: the moves reach the native window whether or not a widget tracks them.
    QCoreApplication::instance()->installEventFilter(this);
    onWindowStateChanged();
}

bool IdlePointerHider::eventFilter(QObject* watched, QEvent* event)
{
    // Only real moves count: Qt sends synthetic ones when widgets appear under a resting pointer.
    if (event->type() == QEvent::MouseMove && event->spontaneous())
        onMoved(static_cast<QMouseEvent*>(event)->globalPosition());
    else if (event->type() == QEvent::WindowStateChange && watched == &_window)
        onWindowStateChanged();
    return false;
}

void IdlePointerHider::onMoved(QPointF globalPosition)
{
    if (globalPosition == _lastPosition)
        return;
    _lastPosition = globalPosition;
    setHidden(false);
    if (_window.isFullScreen())
        _idle.start();
}

void IdlePointerHider::onWindowStateChanged()
{
    if (_window.isFullScreen()) {
        _idle.start();
    } else {
        _idle.stop();
        setHidden(false);
    }
}

void IdlePointerHider::setHidden(bool hidden)
{
    if (hidden == _hidden)
        return;
    _hidden = hidden;
    if (hidden)
        _window.setCursor(Qt::BlankCursor);
    else
        _window.unsetCursor();
}
