#pragma once

#include <QDBusConnection>

#include <memory>

// An inhibit taken from the desktop's org.freedesktop.ScreenSaver service and handed back
// when this ends. The desktop also drops it by itself when the board's connection goes,
// after a crash say.
class DesktopScreenSaverInhibit {
public:
    // Empty when the bus has no such service or it refuses.
    static std::unique_ptr<DesktopScreenSaverInhibit> take(const QDBusConnection& bus, const QString& reason);
    ~DesktopScreenSaverInhibit();

    DesktopScreenSaverInhibit(const DesktopScreenSaverInhibit&) = delete;
    DesktopScreenSaverInhibit& operator=(const DesktopScreenSaverInhibit&) = delete;

private:
    DesktopScreenSaverInhibit(QDBusConnection bus, uint cookie);

    QDBusConnection _bus;
    uint _cookie;
};
