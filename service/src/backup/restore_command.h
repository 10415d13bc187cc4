#pragma once

namespace queue_service {

// `queue-service restore FILE [--config PATH]`: puts a backup in place of the queue, its
// history, the board settings, the paired devices and the token of the service that PATH
// configures, while that service is stopped. Returns the exit status.
int run_restore(int argc, char** argv);

}  // namespace queue_service
