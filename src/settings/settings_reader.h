#pragma once

#include "settings/board_settings.h"

#include <QString>
#include <QStringList>

#include <optional>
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

// Stores one option by its name as the config file would; answers why the value is refused,
// in the command line's words, and then leaves `settings` as it was.
std::optional<QString> storeOption(const QString& name, const QString& value, BoardSettings& settings);

// order-board/order-board.conf in the XDG config folder.
QString boardConfigFile();
