#pragma once

#include <QApplication>
#include <QEvent>

#include <cstdio>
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

// The board's lines for each update would bury a benchmark's figures; its warnings still show.
inline void showWarningsOnly()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtInfoMsg && type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}
