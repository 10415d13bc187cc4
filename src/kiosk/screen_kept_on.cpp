#include "kiosk/screen_kept_on.h"

#include "kiosk/blanking_hold.h"
#include "kiosk/desktop_screen_saver_inhibit.h"
#include "kiosk/x_display_power.h"

#include <QDir>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace {

// Without an address libdbus would launch a bus of its own on the X display; a session
// that has a bus says where it is.
bool sessionBusAnnounced()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFile::exists(QDir(runtimeDir).filePath(QStringLiteral("bus")));
}

}  // namespace

ScreenKeptOn::ScreenKeptOn()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    if (sessionBusAnnounced())
        _desktop = DesktopScreenSaverInhibit::take(QDBusConnection::sessionBus(),
                                                   QStringLiteral("The order board is on show"));
    if (_desktop)
        return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return;
    _xDisplay = std::make_unique<XDisplayPower>(x11->display());
    _xHold = std::make_unique<BlankingHold>(*_xDisplay);
}

ScreenKeptOn::~ScreenKeptOn() = default;
