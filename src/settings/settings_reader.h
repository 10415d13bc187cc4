#pragma once

#include "settings/board_settings.h"

#include <QString>
#include <QStringList>

#include <variant>

// The program ends before it opens a window: with `status` 0 after printing `text` to
// stdout (--help, --version), otherwise after printing it to stderr.
struct SettingsExit {
    int status;
    QString text;
};

using SettingsOutcome = std::variant<BoardSettings, SettingsExit>;

// Settings from `configFile` (INI; a missing file is no error) overridden by `arguments`
// (argv, program name first). Needs no QCoreApplication, so it runs before the GUI starts.
SettingsOutcome readBoardSettings(const QStringList& arguments, const QString& configFile);

// order-board/order-board.conf in the XDG config folder.
QString boardConfigFile();
