#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

class QThread;
class SoundPlayer;

// The board's one way to the default audio output: sounds play one after another, in the
// order their turns were taken, never over each other. Made only when the board is to make a
// sound, so a board without one never touches the audio system. The audio system is opened
// and driven on a thread of its own, since a sound server that does not answer holds its
// caller for half a minute. With no audio output it logs one line once, "<name> silent: ...",
// and stays silent; it never blocks the caller or throws.
class SoundQueue final : public QObject {
public:
    using Turn = quint64;

    // Beyond this much sound waiting, the oldest waiting sounds are dropped with a log line.
    static constexpr std::chrono::seconds backlogLimit{30};
    // Silence after each sound, so that two in a row are heard apart.
    static constexpr std::chrono::milliseconds gap{500};

    // `name` says in the log what falls silent: "chime", "speech".
    explicit SoundQueue(const QString& name, QObject* parent = nullptr);
    ~SoundQueue() override;

    // A place at the end of the queue for a sound still being made; later turns wait for it.
    // On the thread that made the queue.
    Turn takeTurn() { return _nextTurn++; }
    // Gives the sound of a turn (samples in soundFormat); an empty one lets the turn pass.
    // From any thread; returns at once.
    void playInTurn(Turn turn, const QByteArray& pcm);
    // Plays a sound that is ready, after those queued before it.
    void play(const QByteArray& pcm) { playInTurn(takeTurn(), pcm); }

private:
    QThread* _thread;
    SoundPlayer* _player;  // lives on _thread
    Turn _nextTurn = 0;
};
