/*
 * Steps through pages on a timer that fires once and is armed again by hand, and stores the new
 * page and count before calling back, so the callback reads the new state.
 */
#include "paging/page_turner.h"

PageTurner::PageTurner(std::chrono::milliseconds interval, OnChange onChange, QObject* parent)
    : QObject(parent), _onChange(std::move(onChange))
{
    _turn.setSingleShot(true);
    // A coarse timer may stray by 5 %, which shows as uneven turns side by side with a clock.
    _turn.setTimerType(Qt::PreciseTimer);
    _turn.setInterval(interval);
    connect(&_turn, &QTimer::timeout, this, &PageTurner::turnToNext);
}

void PageTurner::setPageCount(int count)
{
    // Page 3 stays under a count of 5 but falls to 0 under a count of 3.
    const int page = _page < count ? _page : 0;
    if (count <= 1)
        _turn.stop();
    else if (!_turn.isActive())
        _turn.start();
    if (count == _count && page == _page)
        return;
    _count = count;
    _page = page;
    _onChange();
}

void PageTurner::turnTo(int page)
{
    if (page < 0 || page >= _count)
        return;
    if (_count > 1)
        _turn.start();
    if (page == _page)
        return;
    _page = page;
    _onChange();
}

void PageTurner::turnToNext()
{
    // The timer runs only with more than one page, so the modulo never sees zero.
    _page = (_page + 1) % _count;
    _turn.start();
    _onChange();
}
