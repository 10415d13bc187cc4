#pragma once

#include <string_view>

namespace queue_service {

// Whether a Host header names this machine's loopback: localhost, 127.x.x.x or [::1], with or
// without a port, in any case. A page that reached the service through a rebound DNS name
// sends its own name here, so on loopback anything else is refused.
bool is_loopback_host(std::string_view host);

}  // namespace queue_service
