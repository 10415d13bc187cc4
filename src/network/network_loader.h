#pragma once

#include "network/network_module.h"

#include <QString>

#include <functional>

class QObject;

// The board's side of the network module, which stays loaded once it is. The first call maps
// it on a thread of its own, so that nothing the board does meanwhile, its first frame above
// all, waits for Qt Network and the libraries behind it.

// Runs `ready` in the main thread with the module once it is loaded, at once if it is, or with
// null and why it cannot be; not if `context` is gone by then.
void withNetworkModule(QObject* context, std::function<void(NetworkModule* module, const QString& why)> ready);
