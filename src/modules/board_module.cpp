#include "modules/board_module.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QStringList>

namespace {

// The installed file first; then the bare name, which Qt looks for on its plugin path.
QStringList moduleFiles(const QString& name)
{
    // Settings are checked before QApplication is made, so not applicationDirPath().
    const QString binaryDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return {QDir::cleanPath(binaryDir + QStringLiteral("/../lib/order-board/modules/lib") + name
                            + QStringLiteral(".so")),
            name};
}

}  // namespace

void mapBoardModule(const QString& name)
{
    for (const QString& file : moduleFiles(name)) {
        if (QPluginLoader(file).load())
            return;
    }
}

QObject* loadBoardModule(const QString& name, const char* iid, QString& why)
{
    const QStringList files = moduleFiles(name);
    for (const QString& file : files) {
        QPluginLoader loader(file);
        const bool ours = loader.metaData().value(QStringLiteral("IID")).toString() == QLatin1String(iid);
        if (QObject* entry = ours ? loader.instance() : nullptr)
            return entry;
        // The installed module's reason: the one worth reading.
        if (!why.isEmpty())
            continue;
        if (!QFileInfo::exists(files.first()))
            why = QStringLiteral("no ") + files.first();
        else if (loader.metaData().isEmpty() || ours)
            why = loader.errorString();
        else
            why = files.first() + QStringLiteral(" is of another build");
    }
    return nullptr;
}
