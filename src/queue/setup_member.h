#pragma once

#include "queue/queue_document.h"

#include <optional>
#include <string>
#include <vector>

namespace queue {

// The card of a "setup" member from its keys, each value in its text form; other keys are
// left for later services. Nothing, with `problem` saying why, when the network is none of
// "ready", "no-address" and "no-cable", or a ready one comes without an http or https "url"
// of at most kMaxSetupUrlBytes printable ASCII bytes. The last of a repeated key counts.
std::optional<SetupCard> setupCardFrom(const std::vector<SettingValue>& members, std::string& problem);

}  // namespace queue
