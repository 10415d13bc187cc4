#pragma once

#include <QLibrary>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// libespeak-ng, loaded when first asked for rather than linked, so a board that does not
// speak never maps it. espeak-ng keeps its state in the process and cannot be started a
// second time, so there is one engine, shared, and each call holds it alone.
class EspeakEngine {
public:
    // The engine, loaded and started on the first call; null, with `why` set, when it cannot be.
    static EspeakEngine* instance(QString& why);

    // The language of `voice` as espeak-ng names it ("uz", "en-gb"); nothing when espeak-ng
    // has no voice of that name.
    std::optional<std::string> voiceLanguage(const QString& voice);
    // SSML text said in `voice`: signed 16-bit mono samples at sampleRate(). The voice is
    // chosen for each call, since the engine's voice is the whole process's.
    std::vector<qint16> synthesize(const QString& voice, const std::string& ssml);
    int sampleRate() const { return _sampleRate; }

    EspeakEngine(const EspeakEngine&) = delete;
    EspeakEngine& operator=(const EspeakEngine&) = delete;
    ~EspeakEngine();

private:
    EspeakEngine();
    std::optional<QString> start();
    bool selectVoice(const QString& voice);

    struct Calls;
    QLibrary _library;
    QMutex _mutex;
    int _sampleRate = 0;
    std::unique_ptr<Calls> _calls;
};
