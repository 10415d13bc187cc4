#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Which page of a paging list is shown, and when it turns: every interval, from the last page
// back to the first. One single-shot timer, armed only while there is more than one page, so
// nothing ticks while nothing pages.
class PageTurner final : public QObject {
public:
    // Called each time the page shown or the number of pages changes.
    using OnChange = std::function<void()>;

    PageTurner(std::chrono::milliseconds interval, OnChange onChange, QObject* parent = nullptr);

    // The list was split anew: the same page number stays while it exists, else the first.
    // A cycle under way runs on undisturbed.
    void setPageCount(int count);
    // Shows `page` at once; the cycle goes on from there, with a whole interval on it.
    void turnTo(int page);

    int page() const { return _page; }
    int pageCount() const { return _count; }
    bool isTurning() const { return _turn.isActive(); }
    std::chrono::milliseconds timeToTurn() const { return _turn.remainingTimeAsDuration(); }

private:
    void turnToNext();

    QTimer _turn;
    OnChange _onChange;
    int _page = 0;
    int _count = 0;
};
