#pragma once

#include <string>
#include <string_view>

namespace queue_service {

// `message` with every control character (C0, DEL and C1) and every byte that is not part of
// valid UTF-8 replaced by '?', since messages may quote what clients sent and a terminal
// acts on such bytes.
std::string log_safe_text(std::string_view message);

// Writes "queue-service: <message>" as exactly one line on stderr, whole even when threads
// log at once; log-safe, and cut after 300 bytes.
void log_line(std::string_view message);

}  // namespace queue_service
