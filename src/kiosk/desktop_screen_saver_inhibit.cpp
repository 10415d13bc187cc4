/*
 * Asks the desktop over D-Bus to hold off its screensaver and keeps the cookie it answers with. An
 * object exists only once take has a valid cookie, so the destructor can hand that cookie back
 * without a check. Both calls block the calling thread, each for at most the timeout.
 */
#include "kiosk/desktop_screen_saver_inhibit.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDebug>

#include <utility>

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
// A desktop that does not answer soon must not hold up the board's start.
constexpr int callTimeoutMs = 3000;

QDBusMessage screenSaverCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, method);
    call.setArguments(arguments);
    return call;
}

}  // namespace

std::unique_ptr<DesktopScreenSaverInhibit> DesktopScreenSaverInhibit::take(const QDBusConnection& bus,
                                                                           const QString& reason)
{
    // Asking first means that a missing service is passed over quietly, without the warning below.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return nullptr;
    const QDBusReply<uint> cookie =
        bus.call(screenSaverCall(QStringLiteral("Inhibit"), {QCoreApplication::applicationName(), reason}),
                 QDBus::Block, callTimeoutMs);
    if (!cookie.isValid()) {
        qWarning().noquote() << "screen saver inhibit refused:" << cookie.error().message();
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<DesktopScreenSaverInhibit>(new DesktopScreenSaverInhibit(bus, cookie.value()));
}

DesktopScreenSaverInhibit::DesktopScreenSaverInhibit(QDBusConnection bus, uint cookie)
    : _bus(std::move(bus)), _cookie(cookie)
{
}

DesktopScreenSaverInhibit::~DesktopScreenSaverInhibit()
{
    _bus.call(screenSaverCall(QStringLiteral("UnInhibit"), {_cookie}), QDBus::Block, callTimeoutMs);
}
