#include "kiosk/systemd_watchdog.h"

#include "kiosk/after_first_frame.h"

#include <QDebug>

#include <systemd/sd-daemon.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

namespace {

// WATCHDOG_USEC as systemd sets it, or zero. WATCHDOG_PID is not checked: under the
// appliance's compositor the board is a child of the unit's main process, which
// NotifyAccess=all lets it speak for.
std::chrono::microseconds watchdogPeriod()
{
    const char* text = std::getenv("WATCHDOG_USEC");
    if (!text)
        return {};
    const std::string_view value(text);
    std::uint64_t usec = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), usec);
    if (error != std::errc() || end != value.data() + value.size() || usec == 0) {
        qWarning().noquote() << "WATCHDOG_USEC ignored: not a number of microseconds";
        return {};
    }
    return std::chrono::microseconds(usec);
}

}  // namespace

SystemdWatchdog::SystemdWatchdog(QObject& window) : QObject(&window)
{
    afterFirstFrame(window, [] { sd_notify(0, "READY=1"); });
    const auto period = watchdogPeriod();
    if (period == std::chrono::microseconds::zero())
        return;
    _ping.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(period / 2));
    connect(&_ping, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
    _ping.start();
}
