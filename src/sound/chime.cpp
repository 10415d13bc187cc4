#include "sound/chime.h"

#include "sound/chime_sound.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QDebug>
#include <QMediaDevices>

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

Chime::Chime(QObject* parent) : QObject(parent), _pcm(chimeSound::pcm()), _source(&_pcm)
{
    _source.open(QIODevice::ReadOnly);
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

Chime::~Chime() = default;

void Chime::play()
{
    if (!_sink)
        return;
    _sink->stop();
    _source.seek(0);
    _sink->start(&_source);
}

void Chime::reportOnce(const QString& why)
{
    if (std::exchange(_reported, true))
        return;
    qInfo().noquote() << "chime silent:" << why;
}
