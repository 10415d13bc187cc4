#pragma once

#include "speech/announce_settings.h"

#include <QObject>
#include <QStringList>

class QThread;
class SoundQueue;
class Speaker;

// Says newly ready orders aloud on the sound queue, one phrase each, in the order given.
// Speech is made on a thread of its own, so the board never waits for it; each phrase keeps
// the place in the sound queue that it took when announced, behind any chime before it.
// The engine is loaded only here, when the first announcer is made.
class Announcer final : public QObject {
public:
    Announcer(SoundQueue& sound, const AnnounceSettings& settings, QObject* parent = nullptr);
    ~Announcer() override;

    // Queues a phrase for each entry and returns at once.
    void announce(const QStringList& entries);

private:
    SoundQueue& _sound;
    QThread* _thread;
    Speaker* _speaker;  // lives on _thread
};
