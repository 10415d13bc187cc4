#pragma once

#include "page/live_settings.h"
#include "page/poll_settings.h"
#include "speech/announce_settings.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <chrono>

// Everything the operator may set, from the command line or the config file. The defaults
// are the board as it runs with neither.
struct BoardSettings {
    PollSettings polling = {};
    // How long without a usable answer before the board says its queue may be old; 0 never.
    std::chrono::milliseconds staleAfter = 30s;
    // How long a newly ready order stands out; 0 never.
    std::chrono::milliseconds highlightReady = 0ms;
    bool chime = false;
    QString preparingLabel = QStringLiteral("Tayyorlanmoqda");
    QString readyLabel = QStringLiteral("Tayyor");
    QColor preparingColor = QColor::fromRgba(0xFFFFC107);
    QColor readyColor = QColor::fromRgba(0xFF4CAF50);
    // Multiplies every size of the board, for screens seen from across the room.
    double scale = 1;
    // With `scale = auto`: the factor comes from the screen's height, and `scale` is not read.
    bool scaleByScreen = false;
    // How long each page of a list too long for its panel stays up.
    std::chrono::milliseconds pageTurn = 8s;
    bool fullScreen = false;
    // Also follow the queue service's event stream between polls.
    bool live = false;
    LiveSettings liveStream = {};
    AnnounceSettings announce = {};
    // Follow the display settings kept by the queue service.
    bool fromService = false;
    // Show the service's wait estimate after the preparing label, in minutes and this word.
    bool showWait = false;
    QString minutesLabel = QStringLiteral("daq");
    // The options the command line set: they win over the queue service's.
    QStringList fromCommandLine = {};
};
