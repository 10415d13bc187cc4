#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <optional>

// Which entries of the ready list are newly ready: those whose text was not in the ready
// list of the previous usable answer, each once per stay in the list. Each stays highlighted
// for a set time, or until it leaves the list. An entry back in the list soon after it
// counted is not newly ready again (a service that showed an older queue for a moment must
// not ring or light twice); its highlight, if its time is not up, comes back with it. Times
// come from the caller, so nothing here waits or ticks.
class ReadyHighlights {
public:
    using Clock = std::chrono::steady_clock;

    // How soon an entry may count again at the least, also with no highlight: a few poll
    // periods, so that a list that went back for a poll or two stays quiet, while an order
    // made ready again half a minute after an undo still counts.
    static constexpr std::chrono::milliseconds repeatGuardFloor{30'000};

    // A duration of zero still counts newly ready entries but highlights none. An entry counts
    // again once the longer of `duration` and repeatGuardFloor has passed since it last did.
    explicit ReadyHighlights(std::chrono::milliseconds duration)
        : _duration(duration), _repeatGuard(std::max(duration, repeatGuardFloor))
    {
    }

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
    const std::chrono::milliseconds _repeatGuard;
    std::optional<QSet<QString>> _previous;
    QHash<QString, Clock::time_point> _until;
    // When each entry last counted, while that is within the guard.
    QHash<QString, Clock::time_point> _counted;
};
