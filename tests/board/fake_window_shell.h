/*
 * Lets board tests run without a native window: the overrides of WindowShell log calls as text,
 * and a test reads that log and the kept state back. A recorded call goes through record() first
 * and changes state only afterwards, so a call made to fail is logged but leaves the state as it
 * was. The ready sequence waits in the object until the test calls becomeReady().
 */
#pragma once

#include "shell/window_shell.h"

#include <QDebug>
#include <QStringList>

#include <stdexcept>

// Records every shell call by name; keeps the window states it is told; throws at `failAt`.
class FakeWindowShell final : public WindowShell {
public:
    // Mutable because const queries such as isMaximized() are logged too; screenSpace() is not.
    mutable QStringList calls;
    QString failAt;
    bool fullScreen = false;
    bool maximized = false;
    bool minimized = false;
    QSizeF screen{1200, 720};

    FakeWindowShell() = default;
    explicit FakeWindowShell(QSizeF screen) : screen(screen) {}

    // Runs the queued ready sequence, as the native window becoming ready would.
    void becomeReady()
    {
        // _pending is emptied before the step runs, so a second becomeReady() does nothing and the
        // step may queue another one.
        if (auto step = std::exchange(_pending, {}))
            step();
    }

    void ensureInitialized() override { record("ensureInitialized"); }
    QSizeF screenSpace() const override { return screen; }
    bool isFullScreen() const override { return record("isFullScreen"), fullScreen; }
    void setFullScreen(bool on) override { record(on ? "setFullScreen(true)" : "setFullScreen(false)"), fullScreen = on; }
    bool isMaximized() const override { return record("isMaximized"), maximized; }
    void unmaximize() override { record("unmaximize"), maximized = false; }
    bool isMinimized() const override { return record("isMinimized"), minimized; }
    void restore() override { record("restore"), minimized = false; }
    void setSize(QSizeF size) override { record(QStringLiteral("setSize(%1x%2)").arg(size.width()).arg(size.height())); }
    void center() override { record("center"); }
    void setMinimumSize(QSizeF size) override
    {
        record(QStringLiteral("setMinimumSize(%1x%2)").arg(size.width()).arg(size.height()));
    }
    void setBackgroundColor(QColor color) override
    {
        record("setBackgroundColor(" + color.name(QColor::HexArgb) + ")");
    }
    void setTitleBarStyle(TitleBarStyle style) override
    {
        record(style == TitleBarStyle::normal ? "setTitleBarStyle(normal)" : "setTitleBarStyle(hidden)");
    }
    void show() override { record("show"); }
    void focus() override { record("focus"); }

protected:
    // Holds one step: a second call before becomeReady() replaces the first.
    void whenReady(std::function<void()> step) override { _pending = std::move(step); }

private:
    void record(const QString& call) const
    {
        calls.append(call);
        // A prefix match: "setFullScreen" fails both the (true) and the (false) call. Every string
        // starts with an empty one, hence the isEmpty() test.
        if (!failAt.isEmpty() && call.startsWith(failAt))
            throw std::runtime_error(("cannot " + call).toStdString());
    }

    std::function<void()> _pending;
};
