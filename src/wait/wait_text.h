#pragma once

#include "queue/queue_document.h"

#include <string>
#include <string_view>

// The wait estimate as the board shows it: "~5–8 daq", in whole minutes that hold the
// estimate (the low end rounded down, the high end up, never under 1), or "~5 daq" when both
// ends are the same minute.
std::string waitRangeText(const queue::WaitEstimate& estimate, std::string_view minutesLabel);
