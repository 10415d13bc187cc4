#pragma once

#include "speech/announce_settings.h"

#include <QStringList>
#include <QtPlugin>

#include <memory>
#include <optional>

// The board's sounds for orders that have just become ready: the chime, then a phrase for
// each, one after another on the default audio output.
class BoardSound {
public:
    virtual ~BoardSound() = default;
    // The newly ready entries of one answer, in list order; returns at once.
    virtual void newlyReady(const QStringList& entries) = 0;
};

// The sound module's entry: it holds all that reaches the audio system and the speech
// engine, so that a board that makes no sound never maps them. Loaded by sound_loader.
class SoundModule {
public:
    virtual ~SoundModule() = default;
    // Sound for a board that chimes, speaks, or both.
    virtual std::unique_ptr<BoardSound> makeSound(bool chime, const AnnounceSettings& announce) = 0;
    // Why the board cannot speak in `voice`, as a diagnostic naming the option at fault;
    // nothing when it can. Starts the speech engine.
    virtual std::optional<QString> voiceProblem(const QString& voice) = 0;
};

// The board and its module are one build: a module of another build is refused by its IID.
#define SoundModule_iid "org.example.OrderBoard.SoundModule/1"
// cppcheck-suppress unknownMacro
Q_DECLARE_INTERFACE(SoundModule, SoundModule_iid)
