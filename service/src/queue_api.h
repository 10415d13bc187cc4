#pragma once

#include "change_guard.h"
#include "queue_store.h"

#include <httplib.h>

namespace queue_service {

// Routes the queue, its changes and the staff page on `server`, and answers every failure
// with a one-line JSON error that is also logged. `store` and `guard` must outlive `server`.
void serve_queue_api(httplib::Server& server, QueueStore& store, const ChangeGuard& guard);

}  // namespace queue_service
