#pragma once

#include <QCursor>
#include <QObject>

class QWidget;

// The mouse pointer never shows over the window: for a board under cage, whose screen nobody
// points at. Qt's Wayland platform tells the compositor of a new cursor only when its shape
// changes while the pointer is over the window, and takes the blank cursor for the one it
// already has, so on its own a blank cursor never arrives and cage goes on showing its arrow.
// Each time the pointer enters, the cursor is therefore changed to a transparent one and back
// to blank, which reaches cage as no cursor at all.
class HiddenPointer final : public QObject {
public:
    explicit HiddenPointer(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& _window;
    QCursor _transparent;
};
