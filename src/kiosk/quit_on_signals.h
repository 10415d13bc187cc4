#pragma once

class QCoreApplication;

// SIGTERM (a logout, `systemctl stop`) and SIGINT end the event loop like closing the window
// does, so everything the board holds is handed back on the way out. Call once.
void quitOnTerminationSignals(QCoreApplication& app);
