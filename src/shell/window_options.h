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
// that is also the window a double click brings back from full screen.
inline WindowOptions boardWindowOptions(bool fullScreen = false)
{
    return {
        .size = {1200, 720},
        .center = true,
        .minimumSize = {1200, 720},
        .backgroundColor = QColor::fromRgba(0x00000000),
        .titleBarStyle = TitleBarStyle::normal,
        .fullScreen = fullScreen,
    };
}
