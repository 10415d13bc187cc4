#pragma once

#include "http/listen_address.h"

#include <string>

namespace queue_service {

enum class TokenProbe {
  takes_token,     // the token passes, and a change without one is refused
  refuses_token,   // still on another token
  needs_no_token,  // started without a token file
  unreachable,     // nothing answers there
};

// Asks the service listening on `listen` whether it takes `token`, with an undo of no change
// that its guard must judge first: nothing in the queue changes whatever it answers.
TokenProbe probe_token(const ListenAddress& listen, const std::string& token);

}  // namespace queue_service
