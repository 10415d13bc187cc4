/*
 * Runs the window's set-up as one deferred step, options first and then the caller's action.
 */
#include "shell/window_shell.h"

#include "errors/uncaught_error.h"

void WindowShell::waitUntilReadyToShow(const WindowOptions& options, std::function<void()> readyAction)
{
    // Options and action are captured by value because the step may outlast the call; the shell
    // itself must still exist then.
    whenReady([this, options, readyAction = std::move(readyAction)] {
        try {
            applyOptions(options);
            readyAction();
        } catch (const std::exception& error) {
            reportUncaughtError("window set-up", error);
        }
    });
}

void WindowShell::applyOptions(const WindowOptions& options)
{
    setTitleBarStyle(options.titleBarStyle);
    if (isFullScreen())
        setFullScreen(false);
    if (isMaximized())
        unmaximize();
    if (isMinimized())
        restore();
    setSize(options.size);
    // Follows the sizing because QtWindowShell centres by the window's current size.
    if (options.center)
        center();
    setMinimumSize(options.minimumSize);
    setBackgroundColor(options.backgroundColor);
    if (options.fullScreen)
        setFullScreen(true);
}
