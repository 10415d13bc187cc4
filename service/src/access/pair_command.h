#pragma once

namespace queue_service {

// `queue-service pair [ADDRESS] [--revoke] [--config PATH]`: serves the staff page on the
// shop's network with a bearer token, and prints its address with the token for phones and
// tablets, as a QR code and as text. Returns the exit status.
int run_pair(int argc, char** argv);

}  // namespace queue_service
