// The sound module itself: the chime and the announcer on one sound queue.
#include "sound/chime_sound.h"
#include "sound/sound_module.h"
#include "sound/sound_queue.h"
#include "speech/announcer.h"
#include "speech/espeak_engine.h"

#include <QObject>

namespace {

// Chime and announcer share the one queue here, so their sounds follow one another instead of
// mixing. makeBoardSound never asks for one of these with both off.
class QueuedSound final : public BoardSound {
public:
    QueuedSound(bool chime, const AnnounceSettings& announce)
        // The name says in the log what falls silent.
        : _queue(!announce.enabled ? QStringLiteral("chime")
                 : !chime          ? QStringLiteral("speech")
                                   : QStringLiteral("chime and speech")),
          _chime(chime ? chimeSound::pcm() : QByteArray())
    {
        if (announce.enabled)
            _announcer = std::make_unique<Announcer>(_queue, announce);
    }

    // The chime takes its turn before the announcer takes any, so it is heard first although the
    // phrases are made on another thread. Three entries give one chime and three phrases.
    void newlyReady(const QStringList& entries) override
    {
        if (entries.isEmpty())
            return;
        if (!_chime.isEmpty())
            _queue.play(_chime);
        if (_announcer)
            _announcer->announce(entries);
    }

private:
    // Before the announcer, which plays on it.
    SoundQueue _queue;
    // Made once and kept; empty means the chime is off, which is what newlyReady tests.
    const QByteArray _chime;
    // Destroyed before _queue, being declared after it: its destructor waits for the speech
    // thread, which still plays on the queue until then.
    std::unique_ptr<Announcer> _announcer;
};

}  // namespace

class SoundPlugin final : public QObject, public SoundModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SoundModule_iid)
    Q_INTERFACES(SoundModule)

public:
    std::unique_ptr<BoardSound> makeSound(bool chime, const AnnounceSettings& announce) override
    {
        return std::make_unique<QueuedSound>(chime, announce);
    }

    std::optional<QString> voiceProblem(const QString& voice) override
    {
        QString why;
        EspeakEngine* engine = EspeakEngine::instance(why);
        if (!engine)
            return QStringLiteral("--announce: ") + why;
        // Nothing means that the voice cannot be selected; a voice that merely lists no language
        // gives an empty string and passes.
        if (!engine->voiceLanguage(voice))
            return QStringLiteral("--voice: unknown voice \"%1\"; espeak-ng --voices lists the voices there are").arg(voice);
        return std::nullopt;
    }
};

#include "sound_plugin.moc"
