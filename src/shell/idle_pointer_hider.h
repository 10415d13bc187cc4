#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <chrono>

class QWidget;

using namespace std::chrono_literals;

// In full screen the mouse pointer is hidden over the window once it has not moved for
// `idleTime`, and shown again as soon as it moves; in a window it always shows. One
// single-shot timer, started again on each movement: nothing runs while the mouse rests.
class IdlePointerHider final : public QObject {
public:
    explicit IdlePointerHider(QWidget& window, std::chrono::milliseconds idleTime = 3s);

    bool pointerHidden() const { return _hidden; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onMoved(QPointF globalPosition);
    void onWindowStateChanged();
    void setHidden(bool hidden);

    QWidget& _window;
    QTimer _idle;
    QPointF _lastPosition{-1, -1};
    bool _hidden = false;
};
