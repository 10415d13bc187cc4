/*
 * Plays the chime through an audio sink that is created and driven on a worker thread. Chime
 * itself only queues calls to its player, and as open is queued in the constructor, it runs before
 * the first play.
 */
#include "sound/chime.h"

#include "sound/chime_sound.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QDebug>
#include <QMediaDevices>
#include <QThread>

#include <memory>

namespace {

QAudioFormat chimeFormat()
{
    QAudioFormat format;
    format.setSampleRate(chimeSound::sampleRate);
    format.setChannelCount(chimeSound::channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

}  // namespace

// The audio side of the chime, on the chime's own thread.
class ChimePlayer final : public QObject {
public:
    ChimePlayer() : _pcm(chimeSound::pcm()), _source(&_pcm) { _source.open(QIODevice::ReadOnly); }

    void open()
    {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            reportOnce(QStringLiteral("no audio output"));
            return;
        }
        if (!output.isFormatSupported(chimeFormat())) {
            reportOnce(QStringLiteral("the audio output \"%1\" cannot play 16-bit mono").arg(output.description()));
            return;
        }
        _sink = std::make_unique<QAudioSink>(output, chimeFormat());
        connect(_sink.get(), &QAudioSink::stateChanged, this, [this] {
            if (_sink->error() == QAudio::OpenError || _sink->error() == QAudio::FatalError)
                reportOnce(QStringLiteral("the audio output failed"));
        });
    }

    void play()
    {
        // Still null when open found no usable output, which makes each play do nothing.
        if (!_sink)
            return;
        _sink->stop();
        _source.seek(0);
        _sink->start(&_source);
    }

private:
    void reportOnce(const QString& why)
    {
        if (std::exchange(_reported, true))
            return;
        qInfo().noquote() << "chime silent:" << why;
    }

    // Declared before _source, which reads through a pointer to it: members are destroyed in
    // reverse order, so sink and buffer go before these bytes.
    QByteArray _pcm;
    QBuffer _source;
    std::unique_ptr<QAudioSink> _sink;
    bool _reported = false;
};

// Neither object gets a parent: Qt refuses to move a parented object to another thread, and a
// parented QThread would be destroyed with the Chime even while running.
Chime::Chime(QObject* parent) : QObject(parent), _thread(new QThread), _player(new ChimePlayer)
{
    _player->moveToThread(_thread);
    connect(_thread, &QThread::finished, _player, &QObject::deleteLater);
    _thread->start();
    QMetaObject::invokeMethod(_player, &ChimePlayer::open, Qt::QueuedConnection);
}

Chime::~Chime()
{
    // If the wait times out, the QThread object is deliberately left undeleted, because destroying
    // a running one aborts the program.
    _thread->quit();
    // A sound server that hangs keeps the thread in its call; the program need not wait for it.
    if (_thread->wait(QDeadlineTimer(2000)))
        delete _thread;
}

void Chime::play()
{
    QMetaObject::invokeMethod(_player, &ChimePlayer::play, Qt::QueuedConnection);
}
