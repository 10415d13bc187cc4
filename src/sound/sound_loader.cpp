#include "sound/sound_loader.h"

#include "modules/board_module.h"

#include <QDebug>

namespace {

// The module, or null with `why` set.
SoundModule* soundModule(QString& why)
{
    static QString failure;
    static SoundModule* const module =
        qobject_cast<SoundModule*>(loadBoardModule(QStringLiteral("order-board-sound"), SoundModule_iid, failure));
    if (!module)
        why = QStringLiteral("the sound module cannot be loaded: ") + failure;
    return module;
}

}  // namespace

std::unique_ptr<BoardSound> makeBoardSound(bool chime, const AnnounceSettings& announce)
{
    if (!chime && !announce.enabled)
        return nullptr;
    QString why;
    SoundModule* module = soundModule(why);
    if (!module) {
        qInfo().noquote() << "sound silent:" << why;
        return nullptr;
    }
    return module->makeSound(chime, announce);
}

std::optional<QString> voiceProblem(const QString& voice)
{
    QString why;
    SoundModule* module = soundModule(why);
    if (!module)
        return QStringLiteral("--announce: ") + why;
    return module->voiceProblem(voice);
}
