#include "sound/sound_queue.h"

#include "sound/clip_stream.h"
#include "sound/sound_format.h"

#include <QAudioSink>
#include <QDebug>
#include <QMediaDevices>
#include <QThread>

#include <memory>

// The audio side of the queue, on the queue's own thread. The sink stays open and pulls from
// the stream; between sounds it idles, its timer stopped, until the stream has more.
class SoundPlayer final : public QObject {
public:
    explicit SoundPlayer(QString name)
        : _name(std::move(name)),
          _stream(soundFormat::bytesFor(SoundQueue::gap), soundFormat::bytesFor(SoundQueue::backlogLimit), this)
    {
    }

    void open()
    {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            reportOnce(QStringLiteral("no audio output"));
            return;
        }
        if (!output.isFormatSupported(soundFormat::audioFormat())) {
            reportOnce(QStringLiteral("the audio output \"%1\" cannot play 16-bit mono").arg(output.description()));
            return;
        }
        _sink = std::make_unique<QAudioSink>(output, soundFormat::audioFormat());
        // Small enough that a sound starts soon after it is queued, large enough for a busy
        // machine; the sound server starts playing only once this much has come, and each
        // sound with its silence is longer.
        _sink->setBufferSize(qsizetype(soundFormat::bytesFor(bufferTime)));
        connect(_sink.get(), &QAudioSink::stateChanged, this, [this] {
            if (_sink->error() == QAudio::OpenError || _sink->error() == QAudio::FatalError) {
                reportOnce(QStringLiteral("the audio output failed"));
                _failed = true;
            }
        });
    }

    void put(SoundQueue::Turn turn, QByteArray pcm)
    {
        if (!_sink || _failed)
            return;
        if (const int dropped = _stream.put(turn, std::move(pcm))) {
            qInfo().noquote().nospace() << _name << " behind by more than " << SoundQueue::backlogLimit.count()
                                        << " s: dropped " << dropped << " sound(s) not yet played";
        }
        if (_sink->state() == QAudio::StoppedState && _stream.bytesAvailable() > 0)
            _sink->start(&_stream);
    }

private:
    static constexpr std::chrono::milliseconds bufferTime{200};

    void reportOnce(const QString& why)
    {
        if (std::exchange(_reported, true))
            return;
        qInfo().noquote() << _name << "silent:" << why;
    }

    const QString _name;
    ClipStream _stream;
    std::unique_ptr<QAudioSink> _sink;
    bool _failed = false;
    bool _reported = false;
};

SoundQueue::SoundQueue(const QString& name, QObject* parent)
    : QObject(parent), _thread(new QThread), _player(new SoundPlayer(name))
{
    _player->moveToThread(_thread);
    connect(_thread, &QThread::finished, _player, &QObject::deleteLater);
    _thread->start();
    QMetaObject::invokeMethod(_player, &SoundPlayer::open, Qt::QueuedConnection);
}

SoundQueue::~SoundQueue()
{
    _thread->quit();
    // A sound server that hangs keeps the thread in its call; the program need not wait for it.
    if (_thread->wait(QDeadlineTimer(2000)))
        delete _thread;
}

void SoundQueue::playInTurn(Turn turn, const QByteArray& pcm)
{
    QMetaObject::invokeMethod(_player, [player = _player, turn, pcm] { player->put(turn, pcm); }, Qt::QueuedConnection);
}
