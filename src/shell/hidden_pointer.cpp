/*
 * Keeps the cursor blank over one window by filtering that window's events and setting its cursor
 * twice on each entry.
 */
#include "shell/hidden_pointer.h"

#include <QEvent>
#include <QPixmap>
#include <QWidget>

namespace {

QCursor transparentCursor()
{
    QPixmap pixel(1, 1);
    pixel.fill(Qt::transparent);
    return QCursor(pixel);
}

}  // namespace

HiddenPointer::HiddenPointer(QWidget& window) : _window(window), _transparent(transparentCursor())
{
    _window.setCursor(Qt::BlankCursor);
    _window.installEventFilter(this);
}

bool HiddenPointer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &_window && event->type() == QEvent::Enter) {
        _window.setCursor(_transparent);
        _window.setCursor(Qt::BlankCursor);
    }
    // Never consumes the event, so the window still handles its own Enter.
    return false;
}
