#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <optional>

// Which entries of the ready list are newly ready: those whose text was not in the ready
// list of the previous usable answer. Each stays highlighted for a set time, or until it
// leaves the list. Times come from the caller, so nothing here waits or ticks.
class ReadyHighlights {
public:
    using Clock = std::chrono::steady_clock;

    // A duration of zero still counts newly ready entries but highlights none.
    explicit ReadyHighlights(std::chrono::milliseconds duration) : _duration(duration) {}

    // Takes the ready list of a usable answer; returns its newly ready entries, each once, in
    // list order. The first answer has none: nothing is new to it.
    QStringList takeAnswer(const QStringList& ready, Clock::time_point now);

    // Ends the highlights whose time is up.
    void expire(Clock::time_point now);

    bool isHighlighted(const QString& entry) const { return _until.contains(entry); }
    bool isEmpty() const { return _until.isEmpty(); }

    // When the earliest highlight ends; nothing while none is up.
    std::optional<Clock::time_point> nextExpiry() const;

private:
    const std::chrono::milliseconds _duration;
    std::optional<QSet<QString>> _previous;
    QHash<QString, Clock::time_point> _until;
};
