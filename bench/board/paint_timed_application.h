#pragma once

#include <QApplication>
#include <QEvent>

#include <functional>

// Knows when a paint of the board has ended, so that a benchmark can time up to the screen.
class PaintTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void()> afterPaint;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool isPaint = event->type() == QEvent::Paint;
        const bool handled = QApplication::notify(receiver, event);
        if (isPaint && afterPaint)
            afterPaint();
        return handled;
    }
};
