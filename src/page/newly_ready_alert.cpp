/*
 * Hands each ready list to the highlights and keeps one timer armed for the earliest end. When it
 * fires, ended highlights are dropped, a repaint is asked for and the timer is set for the next
 * end, or stopped if none is left.
 */
#include "page/newly_ready_alert.h"

using Clock = ReadyHighlights::Clock;

NewlyReadyAlert::NewlyReadyAlert(std::chrono::milliseconds highlightFor, std::function<void()> repaint,
                                 QObject* parent)
    : QObject(parent), _highlights(highlightFor), _repaint(std::move(repaint))
{
    _expiry.setSingleShot(true);
    _expiry.setTimerType(Qt::PreciseTimer);
    connect(&_expiry, &QTimer::timeout, this, &NewlyReadyAlert::expire);
}

NewlyReadyAlert::~NewlyReadyAlert() = default;

QStringList NewlyReadyAlert::takeAnswer(const QStringList& ready)
{
    QStringList fresh = _highlights.takeAnswer(ready, Clock::now());
    scheduleExpiry();
    return fresh;
}

void NewlyReadyAlert::expire()
{
    _highlights.expire(Clock::now());
    _repaint();
    scheduleExpiry();
}

void NewlyReadyAlert::scheduleExpiry()
{
    const auto next = _highlights.nextExpiry();
    if (!next) {
        _expiry.stop();
        return;
    }
    // Rounded up, so the timer never fires before the end it waits for.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    // An end already past gives a negative wait; as zero it fires on the next turn of the event
    // loop.
    _expiry.start(std::max(wait, std::chrono::milliseconds::zero()));
}
