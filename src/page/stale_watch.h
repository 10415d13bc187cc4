#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Tells when no usable answer has come for a while. One single-shot timer, set to the moment
// the sign becomes due and re-armed by each usable answer: an idle board does no work until
// then, and a polling one only restarts the timer.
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

private:
    QTimer _due;
    std::chrono::system_clock::time_point _lastAnswer{};
    bool _anyAnswer = false;
    OnStale _onStale;
};
