#pragma once

#include "queue/queue_document.h"

#include <string>
#include <string_view>

// Under the network line on every card.
inline constexpr std::string_view kPairingHint = "Scan with the kitchen tablet to pair it";

// The network in plain words: "No network cable", "Waiting for a network address", or
// "Staff page: " and the address to type by hand. The address goes without its query and
// fragment, where the one-time code travels: the code is for the QR code alone.
std::string networkLine(const queue::SetupCard& card);
