/*
 * Compares each ready list with the one before it to find new entries and time their highlights.
 * takeAnswer() replaces _previous and _until each time, while _counted outlasts an entry's
 * absence. The caller supplies the time, and can use nextExpiry() to learn when expire() is next
 * due.
 */
#include "page/ready_highlights.h"

#include <algorithm>

QStringList ReadyHighlights::takeAnswer(const QStringList& ready, Clock::time_point now)
{
    _counted.removeIf([this, now](const auto& entry) { return entry.value() + _repeatGuard <= now; });
    QSet<QString> current(ready.cbegin(), ready.cend());
    QHash<QString, Clock::time_point> until;
    QStringList fresh;
    if (_previous) {
        QSet<QString> unseen = current;
        for (const QString& entry : ready) {
            if (!unseen.remove(entry))
                continue;  // a repeat of an entry taken already
            if (!_previous->contains(entry)) {
                // An entry back within the guard keeps its first time. With a duration of 20 s,
                // one counted at 0 s, gone, and back at 8 s is lit until 20 s, not 28 s, and is
                // not returned as fresh.
                auto counted = _counted.constFind(entry);
                if (counted == _counted.cend()) {
                    fresh.append(entry);
                    counted = _counted.insert(entry, now);
                }
                if (_duration > _duration.zero() && *counted + _duration > now)
                    until.insert(entry, *counted + _duration);
            } else if (const auto kept = _until.constFind(entry); kept != _until.cend() && *kept > now) {
                until.insert(entry, *kept);
            }
        }
    }
    // Entries that left the list lose their highlight here.
    _until = std::move(until);
    _previous = std::move(current);
    return fresh;
}

void ReadyHighlights::expire(Clock::time_point now)
{
    _until.removeIf([now](const auto& entry) { return entry.value() <= now; });
}

std::optional<ReadyHighlights::Clock::time_point> ReadyHighlights::nextExpiry() const
{
    if (_until.isEmpty())
        return std::nullopt;
    return *std::min_element(_until.cbegin(), _until.cend());
}
