#include "page/stale_watch.h"

StaleWatch::StaleWatch(std::chrono::milliseconds after, OnStale onStale, QObject* parent)
    : QObject(parent), _onStale(std::move(onStale))
{
    _due.setSingleShot(true);
    // A coarse timer may end up to 5% early, and the sign must not come before its time.
    _due.setTimerType(Qt::PreciseTimer);
    _due.setInterval(after);
    connect(&_due, &QTimer::timeout, this, [this] {
        _waitIsOver = true;
        turnStaleIfDue();
    });
}

void StaleWatch::start()
{
    _waitIsOver = false;
    _anyFailure = false;
    _stale = false;
    if (_due.interval() > 0)
        _due.start();
}

void StaleWatch::answered()
{
    // Kept as the clock gives it: turning it into local time costs more, and is needed
    // only when the sign shows.
    _lastAnswer = std::chrono::system_clock::now();
    _anyAnswer = true;
    start();
}

void StaleWatch::failed()
{
    _anyFailure = true;
    turnStaleIfDue();
}

void StaleWatch::turnStaleIfDue()
{
    if (!_waitIsOver || !_anyFailure || _stale)
        return;
    _stale = true;
    using std::chrono::duration_cast, std::chrono::milliseconds;
    _onStale(_anyAnswer ? QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(_lastAnswer.time_since_epoch()).count())
                        : QDateTime());
}
