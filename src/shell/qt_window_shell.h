#pragma once

#include "shell/window_shell.h"

#include <QPointer>
#include <QWidget>

// The shell over a Qt top-level widget. The window is attached once the application root
// has built it; the ready sequence waits for that and for the event loop to run.
class QtWindowShell final : public WindowShell {
public:
    void ensureInitialized() override;
    void attach(QWidget* window);
    // The free area of the screen that the window is centred on.
    QSizeF screenSpace() const override;

    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    bool isMaximized() const override;
    void unmaximize() override;
    bool isMinimized() const override;
    void restore() override;
    void setSize(QSizeF size) override;
    void center() override;
    void setMinimumSize(QSizeF size) override;
    void setBackgroundColor(QColor color) override;
    void setTitleBarStyle(TitleBarStyle style) override;
    void show() override;
    void focus() override;

protected:
    void whenReady(std::function<void()> step) override;

private:
    QWidget& window() const;
    void setState(Qt::WindowState state, bool on);

    QPointer<QWidget> _window;
};
