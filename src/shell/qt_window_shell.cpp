#include "shell/qt_window_shell.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <stdexcept>

void QtWindowShell::ensureInitialized()
{
    if (!QGuiApplication::instance() || !QGuiApplication::primaryScreen())
        throw std::runtime_error("no screen to show the window on");
}

void QtWindowShell::attach(QWidget* window)
{
    _window = window;
}

void QtWindowShell::whenReady(std::function<void()> step)
{
    // Queued, so it runs once the event loop has started and the root has attached its window.
    QTimer::singleShot(0, qApp, std::move(step));
}

QWidget& QtWindowShell::window() const
{
    if (!_window)
        throw std::runtime_error("the window shell has no window");
    return *_window;
}

void QtWindowShell::setState(Qt::WindowState state, bool on)
{
    // Changing the state flags, unlike showNormal() or showFullScreen(), does not show a
    // window that is still hidden.
    window().setWindowState(on ? window().windowState() | state : window().windowState() & ~state);
}

bool QtWindowShell::isFullScreen() const
{
    return window().isFullScreen();
}

void QtWindowShell::setFullScreen(bool on)
{
    if (!window().isVisible())
        setState(Qt::WindowFullScreen, on);
    else if (on)
        window().showFullScreen();
    else
        window().showNormal();
}

bool QtWindowShell::isMaximized() const
{
    return window().isMaximized();
}

void QtWindowShell::unmaximize()
{
    setState(Qt::WindowMaximized, false);
}

bool QtWindowShell::isMinimized() const
{
    return window().isMinimized();
}

void QtWindowShell::restore()
{
    setState(Qt::WindowMinimized, false);
}

void QtWindowShell::setSize(QSizeF size)
{
    window().resize(size.toSize());
}

namespace {

// The screen that holds the mouse pointer, else the primary one.
QScreen* targetScreen()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

QSizeF QtWindowShell::screenSpace() const
{
    const QScreen* screen = targetScreen();
    return screen ? QSizeF(screen->availableGeometry().size()) : QSizeF();
}

void QtWindowShell::center()
{
    const QRect area = targetScreen()->availableGeometry();
    const QSize size = window().size();
    const double x = area.left() + (area.width() - size.width()) / 2.0;
    const double y = area.top() + (area.height() - size.height()) / 2.0;
    window().move(qRound(x), qRound(y));
}

void QtWindowShell::setMinimumSize(QSizeF size)
{
    window().setMinimumSize(size.toSize());
}

void QtWindowShell::setBackgroundColor(QColor color)
{
    QPalette palette = window().palette();
    palette.setColor(QPalette::Window, color);
    window().setPalette(palette);
    // No alpha channel for the native window, even for a see-through colour: the page's
    // panels cover every pixel of it, and an alpha channel only has the X server or the
    // compositor blend a window that is opaque throughout (about 18 ms of start-up on X).
}

void QtWindowShell::setTitleBarStyle(TitleBarStyle style)
{
    window().setWindowFlag(Qt::FramelessWindowHint, style == TitleBarStyle::hidden);
}

void QtWindowShell::show()
{
    if (window().isMinimized())
        setState(Qt::WindowMinimized, false);
    window().show();
    window().raise();
    window().activateWindow();
}

void QtWindowShell::focus()
{
    window().activateWindow();
    window().setFocus(Qt::ActiveWindowFocusReason);
}
