/*
 * Loads espeak-ng at run time and turns SSML into samples. The one engine is started on first use,
 * and its outcome is kept: after a failure each later request gets the same reason and no new
 * attempt. Asking for a voice's language and synthesizing both hold the mutex from selecting the
 * voice to the end of the call, since the selected voice is state that the two share.
 */
#include "speech/espeak_engine.h"

#include <espeak-ng/speak_lib.h>

#include <QMutexLocker>

namespace {

// Slower than espeak-ng's 175 words a minute: said once, across a noisy room.
constexpr int wordsPerMinute = 150;

// Called by espeak-ng during synth, once for each piece of sound, so the pieces are appended. The
// vector to fill is the pointer given to synth, which comes back in the events; the closing call
// has null samples and adds nothing.
int collectSamples(short* samples, int count, espeak_EVENT* events)
{
    if (samples && count > 0 && events) {
        auto* into = static_cast<std::vector<qint16>*>(events->user_data);
        into->insert(into->end(), samples, samples + count);
    }
    return 0;  // go on
}

}  // namespace

// The library's functions, found by name; the types come from its header.
struct EspeakEngine::Calls {
    // decltype does not evaluate its operand, so naming the functions here makes no link-time
    // dependency on the library.
    decltype(&espeak_Initialize) initialize;
    decltype(&espeak_SetSynthCallback) setSynthCallback;
    decltype(&espeak_SetParameter) setParameter;
    decltype(&espeak_SetVoiceByName) setVoiceByName;
    decltype(&espeak_GetCurrentVoice) currentVoice;
    decltype(&espeak_Synth) synth;
};

// Both are defined here because destroying the unique_ptr needs the complete Calls, which the
// header only declares.
EspeakEngine::EspeakEngine() = default;
EspeakEngine::~EspeakEngine() = default;

EspeakEngine* EspeakEngine::instance(QString& why)
{
    static EspeakEngine engine;
    // Static initialization runs once even if two threads arrive together; the later one waits for
    // the result.
    static const std::optional<QString> failure = engine.start();
    if (failure) {
        why = *failure;
        return nullptr;
    }
    return &engine;
}

std::optional<QString> EspeakEngine::start()
{
    // With the major version, Linux looks for libespeak-ng.so.1, which is there without the
    // development package's unversioned link.
    _library.setFileNameAndVersion(QStringLiteral("espeak-ng"), 1);
    if (!_library.load())
        return QStringLiteral("the speech engine cannot be loaded: ") + _library.errorString();
    auto calls = std::make_unique<Calls>();
    const auto resolve = [this](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(_library.resolve(name));
        return function != nullptr;
    };
    if (!resolve(calls->initialize, "espeak_Initialize") || !resolve(calls->setSynthCallback, "espeak_SetSynthCallback")
        || !resolve(calls->setParameter, "espeak_SetParameter") || !resolve(calls->setVoiceByName, "espeak_SetVoiceByName")
        || !resolve(calls->currentVoice, "espeak_GetCurrentVoice") || !resolve(calls->synth, "espeak_Synth"))
        return QStringLiteral("the speech engine %1 lacks a function the board needs").arg(_library.fileName());
    // Synchronous output makes synth return only after the last callback, so the caller's vector
    // is complete by then. The last flag has missing data reported as an error instead of ending
    // the process.
    _sampleRate = calls->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (_sampleRate <= 0)
        return QStringLiteral("the speech engine does not start: is espeak-ng-data installed?");
    calls->setSynthCallback(collectSamples);
    calls->setParameter(espeakRATE, wordsPerMinute, 0);
    // Stored only after every step has worked. The methods use _calls unchecked, because
    // instance() hands out no engine whose start failed.
    _calls = std::move(calls);
    return std::nullopt;
}

// With the mutex held.
bool EspeakEngine::selectVoice(const QString& voice)
{
    return _calls->setVoiceByName(voice.toUtf8().constData()) == EE_OK;
}

std::optional<std::string> EspeakEngine::voiceLanguage(const QString& voice)
{
    const QMutexLocker hold(&_mutex);
    if (!selectVoice(voice))
        return std::nullopt;
    const espeak_VOICE* selected = _calls->currentVoice();
    // A priority byte, then the language.
    if (!selected || !selected->languages || !selected->languages[0])
        return std::string();
    // Only the first language is taken, as the string ends at its zero: the bytes 5, 'e', 'n', 0
    // give "en".
    return std::string(selected->languages + 1);
}

std::vector<qint16> EspeakEngine::synthesize(const QString& voice, const std::string& ssml)
{
    const QMutexLocker hold(&_mutex);
    std::vector<qint16> samples;
    if (selectVoice(voice)) {
        // The size counts the terminating zero. If the voice cannot be selected, this is skipped
        // and the caller gets no samples.
        _calls->synth(ssml.c_str(), ssml.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakSSML, nullptr,
                      &samples);
    }
    return samples;
}
