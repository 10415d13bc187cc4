#pragma once

#include <string_view>

namespace queue_service {

// Writes "queue-service: <message>" as exactly one line on stderr, whole even when threads
// log at once. Control characters are replaced, since messages may quote what clients sent.
void log_line(std::string_view message);

}  // namespace queue_service
