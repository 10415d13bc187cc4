/*
 * Turns each entry into samples on a worker thread and hands them to the sound queue. The calling
 * thread takes a turn for each entry and posts the work; the speaker then builds the phrase, has
 * it synthesized, converts the rate and fills that turn. Opening the engine is posted from the
 * constructor, ahead of any phrase, so every phrase finds it either ready or given up.
 */
#include "speech/announcer.h"

#include "sound/sound_format.h"
#include "sound/sound_queue.h"
#include "speech/espeak_engine.h"
#include "speech/spoken_entry.h"

#include <QDebug>
#include <QThread>

// The engine's side of the announcer, on the announcer's own thread.
class Speaker final : public QObject {
public:
    Speaker(SoundQueue& sound, AnnounceSettings settings) : _sound(sound), _settings(std::move(settings)) {}

    void open()
    {
        QString why;
        _engine = EspeakEngine::instance(why);
        const auto language = _engine ? _engine->voiceLanguage(_settings.voice) : std::nullopt;
        if (!language) {
            qInfo().noquote() << "speech silent:" << (_engine ? QStringLiteral("no voice \"%1\"").arg(_settings.voice) : why);
            // A null engine is the mark that say() goes by: later phrases become empty sounds,
            // with no further log lines.
            _engine = nullptr;
            return;
        }
        _language = *language;
    }

    // Every turn is given its sound, even an empty one, or the queue would wait for it forever.
    void say(SoundQueue::Turn turn, const QString& entry)
    {
        QByteArray pcm;
        if (_engine) {
            const std::vector<qint16> samples = _engine->synthesize(
                _settings.voice, phraseMarkup(_settings.phrase.toStdString(), entry.toStdString(), _language));
            pcm = soundFormat::pcmFrom(samples, _engine->sampleRate());
        }
        _sound.playInTurn(turn, pcm);
    }

private:
    SoundQueue& _sound;
    const AnnounceSettings _settings;
    EspeakEngine* _engine = nullptr;
    // Written by open() and read by say(), both on the speaker's thread, so it needs no lock.
    std::string _language;
};

Announcer::Announcer(SoundQueue& sound, const AnnounceSettings& settings, QObject* parent)
    : QObject(parent), _sound(sound), _thread(new QThread(this)), _speaker(new Speaker(sound, settings))
{
    // The speaker is made without a parent because Qt does not move an object that has one to
    // another thread.
    _speaker->moveToThread(_thread);
    connect(_thread, &QThread::finished, _speaker, &QObject::deleteLater);
    _thread->start();
    QMetaObject::invokeMethod(_speaker, &Speaker::open, Qt::QueuedConnection);
}

Announcer::~Announcer()
{
    // Speech takes milliseconds and never waits on anything outside: the thread always ends.
    _thread->quit();
    // Without this wait the speaker could still be using the sound queue while its owner destroys
    // it.
    _thread->wait();
}

void Announcer::announce(const QStringList& entries)
{
    for (const QString& entry : entries) {
        // Taken here, on the caller's thread and in list order, before the phrase exists: a chime
        // queued after this call stays behind these phrases however long they take to make.
        const SoundQueue::Turn turn = _sound.takeTurn();
        QMetaObject::invokeMethod(_speaker, [speaker = _speaker, turn, entry] { speaker->say(turn, entry); },
                                  Qt::QueuedConnection);
    }
}
