#include "network/network_loader.h"

#include "modules/board_module.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <utility>
#include <vector>

namespace {

const QString moduleName = QStringLiteral("order-board-network");

using Ready = std::function<void(NetworkModule*, const QString&)>;

// Touched in the main thread only.
struct Loading {
    enum class State { idle, mapping, done } state = State::idle;
    NetworkModule* module = nullptr;
    QString why;
    std::vector<std::pair<QPointer<QObject>, Ready>> waiting;
    // Kept once it has run: a small object, for the board's life.
    QThread* mapper = nullptr;
};

Loading& loading()
{
    static Loading state;
    return state;
}

// Mapped by then: the entry is made in the main thread, where it lives.
void finishLoading()
{
    Loading& load = loading();
    load.module = qobject_cast<NetworkModule*>(loadBoardModule(moduleName, NetworkModule_iid, load.why));
    if (!load.module)
        load.why = QStringLiteral("the network module cannot be loaded: ") + load.why;
    load.state = Loading::State::done;
    for (auto& [context, ready] : std::exchange(load.waiting, {})) {
        if (context)
            ready(load.module, load.why);
    }
}

}  // namespace

void withNetworkModule(QObject* context, Ready ready)
{
    Loading& load = loading();
    if (load.state == Loading::State::done) {
        ready(load.module, load.why);
        return;
    }
    load.waiting.emplace_back(context, std::move(ready));
    if (load.state == Loading::State::mapping)
        return;
    load.state = Loading::State::mapping;
    load.mapper = QThread::create([] { mapBoardModule(moduleName); });
    // The QThread object lives in this thread, so its end is told here, from the event loop.
    QObject::connect(load.mapper, &QThread::finished, load.mapper, &finishLoading);
    // A board told to quit at once must not tear Qt down under a load still under way.
    qAddPostRoutine([] { loading().mapper->wait(); });
    load.mapper->start();
}
