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
};

// The board's window: 1200 x 720, centred, never smaller, transparent behind the panels.
inline WindowOptions boardWindowOptions()
{
    return {
        .size = {1200, 720},
        .center = true,
        .minimumSize = {1200, 720},
        .backgroundColor = QColor::fromRgba(0x00000000),
        .titleBarStyle = TitleBarStyle::normal,
    };
}
