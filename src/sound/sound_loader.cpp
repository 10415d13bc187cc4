#include "sound/sound_loader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

// The module, or null with `why` set. Found in lib/order-board/modules beside the binary's
// bin/, as installed and in the build tree; else on QT_PLUGIN_PATH, as tests in the build tree
// run.
SoundModule* soundModule(QString& why)
{
    static QString failure;
    static SoundModule* const module = [] {
        // Settings are checked before QApplication is made, so not applicationDirPath().
        const QString binaryDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        const QString name = QStringLiteral("order-board-sound");
        const QString installed = QDir::cleanPath(binaryDir + QStringLiteral("/../lib/order-board/modules/lib")
                                                  + name + QStringLiteral(".so"));
        for (const QString& file : {installed, name}) {
            QPluginLoader loader(file);
            if (auto* found = qobject_cast<SoundModule*>(loader.instance()))
                return found;
            // The installed module's reason: the one worth reading.
            if (failure.isEmpty())
                failure = QFileInfo::exists(installed) ? loader.errorString() : QStringLiteral("no ") + installed;
        }
        return static_cast<SoundModule*>(nullptr);
    }();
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
