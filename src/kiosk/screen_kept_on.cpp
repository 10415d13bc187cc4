/*
 * Chooses one way to keep the screen on at construction and holds it until destruction. Platforms
 * other than xcb and wayland get nothing, nor does cage; then the desktop's inhibit is tried, and
 * last the X server's own settings. Each choice returns at once, so the inhibit and the X hold are
 * never both taken.
 */
#include "kiosk/screen_kept_on.h"

#include "kiosk/blanking_hold.h"
#include "kiosk/desktop_screen_saver_inhibit.h"
#include "kiosk/under_cage.h"
#include "kiosk/x_display_power.h"

#include <QDebug>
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
    if (underCage()) {
        qInfo().noquote() << "screen kept on: cage never blanks it";
        return;
    }
    if (sessionBusAnnounced())
        _desktop = DesktopScreenSaverInhibit::take(QDBusConnection::sessionBus(),
                                                   QStringLiteral("The order board is on show"));
    if (_desktop) {
        qInfo().noquote() << "screen kept on: the desktop's screensaver is inhibited";
        return;
    }
    // Null when the platform is not xcb, so a Wayland session without the service ends in the
    // warning.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        qWarning().noquote() << "screen may blank: no screensaver service on the session bus, no X display";
        return;
    }
    // The hold keeps a reference to this object. Members are destroyed in reverse order of
    // declaration, so _xHold goes first and can still restore the settings through it.
    _xDisplay = std::make_unique<XDisplayPower>(x11->display());
    _xHold = std::make_unique<BlankingHold>(*_xDisplay);
    qInfo().noquote() << "screen kept on: the X screensaver and display power saving are off";
}

ScreenKeptOn::~ScreenKeptOn() = default;
