/*
 * Lays the staff page's values over the settings the board started with. Each changed set is
 * applied to a fresh copy of _started, so a value gone from the staff page falls back to the
 * board's own. The set counts as a whole: one refused value drops the copy and nothing is
 * returned.
 */
#include "settings/live_board_settings.h"

#include "settings/option_rules.h"
#include "settings/settings_reader.h"
#include "sound/sound_loader.h"

#include <QDebug>

LiveBoardSettings::LiveBoardSettings(BoardSettings started) : _started(std::move(started)) {}

std::optional<BoardSettings> LiveBoardSettings::take(const StaffValues& staff)
{
    if (_last == staff)
        return std::nullopt;
    // Remembered before it is judged, so a refused set that comes again unchanged is not judged or
    // logged again.
    _last = staff;
    BoardSettings next = _started;
    for (const auto& [key, text] : staff) {
        const QString name = QString::fromStdString(key);
        const board_options::OptionRule* rule = board_options::findOptionRule(key);
        // A newer service may keep settings this board does not have.
        if (!rule)
            continue;
        std::optional<QString> why;
        if (!rule->onStaffPage)
            why = QStringLiteral("it is set on the board itself");
        else if (next.fromCommandLine.contains(name))
            continue;
        else
            why = storeOption(name, QString::fromStdString(text), next);
        if (why) {
            qWarning().noquote() << "settings from the queue service ignored:" << name + QStringLiteral(": ") + *why;
            return std::nullopt;
        }
    }
    // Checked after the loop because the voice and the switch for announcing may come in either
    // order.
    if (next.announce.enabled) {
        if (const auto why = voiceProblem(next.announce.voice)) {
            qWarning().noquote() << "settings from the queue service ignored:" << *why;
            return std::nullopt;
        }
    }
    qInfo().noquote() << "settings from the queue service taken";
    return next;
}
