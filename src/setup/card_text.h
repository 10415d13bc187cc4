#pragma once

#include "queue/queue_document.h"

#include <string>
#include <string_view>

// Under the network line, once there is a code to scan; a card without one asks for nothing
// that cannot be done.
std::string_view pairingHint(const queue::SetupCard& card);

// The network in plain words: "No network cable", "Waiting for a network address", or
// "Staff page: " and the address to type by hand. The address goes without its query and
// fragment, where the one-time code travels: the code is for the QR code alone.
std::string networkLine(const queue::SetupCard& card);
