// The network module itself: polls and the live stream, through Qt Network.
#include "network/network_module.h"
#include "network/queue_poll.h"
#include "network/queue_stream.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace {

class QtQueueClient final : public QueueClient {
public:
    // The service is on this machine: no proxy may stand in between.
    QtQueueClient() { _client.setProxy(QNetworkProxy::NoProxy); }

    void requestQueue(const PollSettings& settings, QObject* context,
                      std::function<void(PollOutcome)> onOutcome) override
    {
        ::requestQueue(_client, settings, context, std::move(onOutcome));
    }

private:
    QNetworkAccessManager _client;
};

}  // namespace

class NetworkPlugin final : public QObject, public NetworkModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NetworkModule_iid)
    Q_INTERFACES(NetworkModule)

public:
    std::unique_ptr<QueueClient> makeClient() override { return std::make_unique<QtQueueClient>(); }

    std::unique_ptr<QObject> openStream(const PollSettings& polling, const LiveSettings& live, OnDocument onDocument,
                                        OnFailure onFailure) override
    {
        auto stream = std::make_unique<QueueStream>(polling, live, std::move(onDocument), std::move(onFailure));
        stream->start();
        return stream;
    }
};

#include "network_plugin.moc"
