#pragma once

#include <QColor>
#include <QSizeF>

enum class TitleBarStyle { normal, hidden };

// What the shell applies to the window before it is first shown; sizes in logical pixels.
struct WindowOptions {
    QSizeF size;
    bool center = false;
    QSizeF minimumSize;
    QColor backgroundColor;
    TitleBarStyle titleBarStyle = TitleBarStyle::normal;
    // Put in full screen last, before the window is first shown, so the first frame is full screen.
    bool fullScreen = false;
};

// The board's window: 1200 x 720, centred, never smaller, transparent behind the panels;
// that is also the window a double click brings back from full screen. A board scaled up
// gets a window as much larger as `screenSpace` (the free area of its screen, when known)
// allows: a 2400 x 1440 minimum at scale 2 would not fit a 1920 x 1080 screen, while an
// unscaled window would cut its headers. Room is left for the title bar and the frame, whose
// sizes are not known before the window is shown: a tenth of the height, a little of the
// width, which the headers need more.
inline WindowOptions boardWindowOptions(bool fullScreen = false, double scale = 1, QSizeF screenSpace = {})
{
    const QSizeF base{1200, 720};
    QSizeF size = base * scale;
    if (!screenSpace.isEmpty())
        size = size.boundedTo({screenSpace.width() * 0.98, screenSpace.height() * 0.9});
    size = size.expandedTo(base);
    return {
        .size = size,
        .center = true,
        .minimumSize = size,
        .backgroundColor = QColor::fromRgba(0x00000000),
        .titleBarStyle = TitleBarStyle::normal,
        .fullScreen = fullScreen,
    };
}

// Under a kiosk compositor that maximises the one window to the whole output (cage): the
// output's size from the first frame on, so no smaller frame shows first, and no minimum that
// a small output could not hold.
inline WindowOptions screenFillingWindowOptions(QSizeF screenSize)
{
    return {
        .size = screenSize,
        .center = false,
        .minimumSize = {0, 0},
        .backgroundColor = QColor::fromRgba(0x00000000),
        .titleBarStyle = TitleBarStyle::hidden,
        .fullScreen = false,
    };
}
