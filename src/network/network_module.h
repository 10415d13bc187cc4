#pragma once

#include "network/poll_outcome.h"
#include "page/live_settings.h"
#include "page/poll_settings.h"

#include <QObject>
#include <QtPlugin>

#include <functional>
#include <memory>

// Asks the queue service for the queue, one exchange per call, over connections it keeps.
class QueueClient {
public:
    virtual ~QueueClient() = default;
    // Returns at once. `onOutcome` runs once, in `context`, with both lists of a status-200
    // answer that decoded cleanly, or with why there are none.
    virtual void requestQueue(const PollSettings& settings, QObject* context,
                              std::function<void(PollOutcome)> onOutcome) = 0;
};

// The network module's entry: it holds Qt Network and the libraries behind it, so that the
// board's first frame need not wait for them. Loaded by network_loader.
class NetworkModule {
public:
    using OnDocument = std::function<void(queue::QueueLists)>;
    using OnFailure = std::function<void()>;

    virtual ~NetworkModule() = default;
    virtual std::unique_ptr<QueueClient> makeClient() = 0;
    // The service's stream of changes, opened at once and followed for as long as the
    // returned object lives; see QueueStream.
    virtual std::unique_ptr<QObject> openStream(const PollSettings& polling, const LiveSettings& live,
                                                OnDocument onDocument, OnFailure onFailure) = 0;
};

// The board and its module are one build: a module of another build is refused by its IID.
#define NetworkModule_iid "org.example.OrderBoard.NetworkModule/1"
// cppcheck-suppress unknownMacro
Q_DECLARE_INTERFACE(NetworkModule, NetworkModule_iid)
