#pragma once

#include <QBuffer>
#include <QObject>

#include <memory>

class QAudioSink;

// Plays the chime on the default audio output. Made only when the board is to chime, so a
// board without it never touches the audio system. With no audio output it logs one line
// once and stays silent; it never blocks or throws.
class Chime final : public QObject {
public:
    explicit Chime(QObject* parent = nullptr);
    ~Chime() override;

    // Starts the chime from its beginning and returns at once; one still sounding is cut off.
    void play();

private:
    void reportOnce(const QString& why);

    QByteArray _pcm;
    QBuffer _source;
    std::unique_ptr<QAudioSink> _sink;
    bool _reported = false;
};
