#pragma once

#include <QObject>
#include <QTimer>

class QObject;

// Proof for systemd that the board is alive: READY=1 once `window` has drawn its first frame,
// then WATCHDOG=1 from the GUI event loop at half the watchdog period, so a board whose loop
// hangs is killed and started again. The timer runs only when systemd asks for pings
// (WATCHDOG_USEC); without NOTIFY_SOCKET every message is a no-op.
class SystemdWatchdog final : public QObject {
public:
    explicit SystemdWatchdog(QObject& window);

private:
    QTimer _ping;
};
