#pragma once

#include <string>
#include <string_view>

namespace queue_service {

// A request path fit for the log: no query or fragment, and nothing after a "token", so that
// an address pasted or garbled with its bearer token never writes the token out. `path` may
// be decoded already or still raw; an escape left after decoding ends it as well, since a
// second decoding could make any of these.
std::string logged_path(std::string_view path);

}  // namespace queue_service
