#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Tells when the queue on screen may be old: no usable answer has come for a while, and an
// attempt to get one (a poll, the live stream) failed meanwhile. Silence alone is no sign: a
// period longer than the wait, or a quiet stream, is how a healthy service sounds. One
// single-shot timer, set to the moment the wait is over and re-armed by each usable answer:
// an idle board does no work until then, and a polling one only restarts the timer.
class StaleWatch final : public QObject {
public:
    // Called once each time the queue turns stale, with the last usable answer's time
    // (invalid when none came).
    using OnStale = std::function<void(const QDateTime& lastAnswer)>;

    // `after` 0 never turns stale.
    StaleWatch(std::chrono::milliseconds after, OnStale onStale, QObject* parent = nullptr);

    // Counts from now, with no usable answer yet.
    void start();
    // A usable answer came now.
    void answered();
    // An attempt to get one failed now.
    void failed();

private:
    void turnStaleIfDue();

    QTimer _due;
    std::chrono::system_clock::time_point _lastAnswer{};
    bool _anyAnswer = false;
    // Since the last usable answer, or since start.
    bool _waitIsOver = false;
    bool _anyFailure = false;
    bool _stale = false;
    OnStale _onStale;
};
