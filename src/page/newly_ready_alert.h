#pragma once

#include "page/ready_highlights.h"

#include <QObject>
#include <QTimer>

#include <functional>

class SoundQueue;

// Draws the eye and the ear to orders that have just become ready: keeps their highlights,
// asks for a repaint when one ends, and chimes for an answer that brings any. Idle between
// answers but for one single-shot timer set to the earliest end.
class NewlyReadyAlert final : public QObject {
public:
    // A zero `highlightFor` highlights nothing; the chime plays on `chimeOn`, and not at all without it.
    NewlyReadyAlert(std::chrono::milliseconds highlightFor, SoundQueue* chimeOn, std::function<void()> repaint,
                    QObject* parent = nullptr);
    ~NewlyReadyAlert() override;

    // Takes the ready list of each usable answer as it is shown; returns its newly ready
    // entries in list order.
    QStringList takeAnswer(const QStringList& ready);

    bool isHighlighted(const QString& entry) const { return _highlights.isHighlighted(entry); }

private:
    void expire();
    void scheduleExpiry();

    ReadyHighlights _highlights;
    SoundQueue* _chimeOn;
    const QByteArray _chime;
    std::function<void()> _repaint;
    QTimer _expiry;
};
