#pragma once

#include <string>
#include <string_view>

namespace queue_service {

// A request path fit for the log: no query or fragment, nothing after a "token", and "..."
// for any segment that holds a run of 20 or more token-like characters, so that an address
// pasted or garbled with a bearer token or a pairing code never writes it out. `path` may be
// decoded already or still raw; an escape left after decoding ends it as well, since a
// second decoding could make any of these.
std::string logged_path(std::string_view path);

}  // namespace queue_service
