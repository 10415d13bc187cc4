#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A stretch of sound in a recording, in seconds from the start of the part measured.
struct SoundSpan {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
};

// What part of a recording holds, as sox measures it.
struct RecordedSound {
    double seconds = 0;       // the part measured
    double peak = 0;          // largest absolute sample, 0 to 1
    double soundSeconds = 0;  // from the first to the last sample above a whisper
    // The separate sounds: stretches above a whisper, each apart from the next by at least
    // NullSinkSoundServer::pause of near silence.
    QList<SoundSpan> spans;
};

// A PulseAudio server of the test's own, in a private folder, whose only output is a null
// sink. Points this process's audio at it (PULSE_SERVER), so it must be made before any
// audio is touched. Records the sink's monitor with parec from start to end, and measures
// the stretches between marks with sox.
class NullSinkSoundServer {
public:
    // Shorter than the silence between two sounds of the board, longer than any pause within one.
    static constexpr double pause = 0.3;

    NullSinkSoundServer();
    ~NullSinkSoundServer();

    // Empty when the server is up and recording, else why not.
    const QString& failure() const { return _failure; }

    struct Mark {
        qint64 bytes;
        qint64 ms;
    };
    // Where the recording is now: what plays from here on lies after the mark.
    Mark mark() const;
    // What played from the mark until now. The monitor hands its samples over late and in
    // chunks, so this waits until the recording has caught up with the time that passed.
    RecordedSound since(Mark from) const;

private:
    bool startRecording();
    qint64 recordedBytes() const;

    QTemporaryDir _folder;
    QString _recordingFile;
    QProcess _server;
    QProcess _recorder;
    QElapsedTimer _clock;
    QString _failure;
};

// The base of a test that hears the board: one server for all its cases, made before any
// audio is touched; if it cannot start, the test fails before its first case.
class HearingTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<NullSinkSoundServer> _sound;

private slots:
    void initTestCase();
};
