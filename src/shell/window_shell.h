#pragma once

#include "shell/window_options.h"

#include <functional>

// Control over the program's one native window. The ready sequence lives here; the window
// operations are virtual so tests can stand in a fake that records them.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Throws when the shell cannot work (no display).
    virtual void ensureInitialized() = 0;

    // Returns at once. Once the window is ready: title-bar style, out of full screen,
    // un-maximised, restored, sized, centred, minimum size, background, full screen if the
    // options say so, then readyAction.
    // A failing step ends the sequence there and is reported; the program goes on.
    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> readyAction);

    // The free area of the screen that the window shows on; empty when not known.
    virtual QSizeF screenSpace() const = 0;
    virtual bool isFullScreen() const = 0;
    // On a window not shown yet, only the state it will be shown in.
    virtual void setFullScreen(bool on) = 0;
    virtual bool isMaximized() const = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void setSize(QSizeF size) = 0;
    virtual void center() = 0;
    virtual void setMinimumSize(QSizeF size) = 0;
    virtual void setBackgroundColor(QColor color) = 0;
    virtual void setTitleBarStyle(TitleBarStyle style) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;

protected:
    // Runs `step` once the native window can take the sequence's calls.
    virtual void whenReady(std::function<void()> step) = 0;

private:
    void applyOptions(const WindowOptions& options);
};
