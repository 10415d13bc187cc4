#pragma once

#include <QByteArray>
#include <QIODevice>

#include <map>

// The sounds of the queue as one stream for the audio sink: each sound in its turn, a short
// silence after each so that phrases are heard apart, and nothing while the sound whose turn
// it is is still being made. Turns are numbered from 0 with no gaps; a sound may arrive before
// those ahead of it. Never holds more than `backlogLimit` of sound waiting: beyond it the
// oldest waiting sounds are dropped, so a rush is not read out minutes late.
class ClipStream final : public QIODevice {
public:
    using Turn = quint64;

    ClipStream(qint64 gapBytes, qint64 backlogLimitBytes, QObject* parent = nullptr);

    // Takes the sound of `turn`; an empty one is passed over. Returns how many waiting sounds
    // were dropped to stay within the limit. Emits readyRead when there is something to play.
    int put(Turn turn, QByteArray pcm);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool startNext();
    int dropOverLimit();

    const qint64 _gapBytes;
    const qint64 _backlogLimitBytes;
    // Arrived and not started; an empty one is dropped or has nothing to say.
    std::map<Turn, QByteArray> _waiting;
    Turn _next = 0;
    QByteArray _current;  // with its silence after it
    qint64 _read = 0;
};
