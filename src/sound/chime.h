#pragma once

#include <QObject>

class ChimePlayer;
class QThread;

// Plays the chime on the default audio output. Made only when the board is to chime, so a
// board without it never touches the audio system. The audio system is opened and driven on
// a thread of its own, since a sound server that does not answer holds its caller for half a
// minute. With no audio output it logs one line once and stays silent; it never blocks the
// caller or throws.
class Chime final : public QObject {
public:
    explicit Chime(QObject* parent = nullptr);
    ~Chime() override;

    // Starts the chime from its beginning and returns at once; one still sounding is cut off.
    void play();

private:
    QThread* _thread;
    ChimePlayer* _player;  // lives on _thread
};
