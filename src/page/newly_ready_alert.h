#pragma once

#include "page/ready_highlights.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Draws the eye to orders that have just become ready: keeps their highlights and asks for a
// repaint when one ends. Idle between answers but for one single-shot timer set to the
// earliest end.
class NewlyReadyAlert final : public QObject {
public:
    // A zero `highlightFor` highlights nothing.
    NewlyReadyAlert(std::chrono::milliseconds highlightFor, std::function<void()> repaint, QObject* parent = nullptr);
    ~NewlyReadyAlert() override;

    // Takes the ready list of each usable answer as it is shown; returns its newly ready
    // entries in list order.
    QStringList takeAnswer(const QStringList& ready);

    bool isHighlighted(const QString& entry) const { return _highlights.isHighlighted(entry); }

private:
    void expire();
    void scheduleExpiry();

    ReadyHighlights _highlights;
    std::function<void()> _repaint;
    QTimer _expiry;
};
