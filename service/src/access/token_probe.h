#pragma once

#include "http/listen_address.h"

#include <string>
#include <string_view>

namespace queue_service {

// Where the service proves which token it holds, to this machine only.
inline constexpr std::string_view kTokenProofPath = "/api/v1/token-proof";

enum class TokenProbe {
  takes_token,      // it proves that it holds the token
  refuses_token,    // it holds another token, or none
  not_the_service,  // something answers, but gives no proof
  unreachable,      // nothing answers there
};

// Asks whatever listens on `listen` to prove that it holds `token`, by a keyed digest of a
// random challenge: the token goes to nobody, a stranger on the port included, and the
// question is no use of the token.
TokenProbe probe_token(const ListenAddress& listen, const std::string& token);

}  // namespace queue_service
