#pragma once

#include "settings/board_settings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The display settings the staff page keeps in the queue service, laid over the board's own:
// the defaults and the config file below them, the command line above.
class LiveBoardSettings {
public:
    using StaffValues = std::vector<std::pair<std::string, std::string>>;

    // `started` as read at start, with the options its command line set.
    explicit LiveBoardSettings(BoardSettings started);

    // The staff page's values, as the service sends them with each queue; the settings to show
    // when they changed since the last call, else nothing. A value the board refuses leaves
    // the settings as they were, with one log line; so does a setting the board keeps for itself.
    std::optional<BoardSettings> take(const StaffValues& staff);

private:
    const BoardSettings _started;
    std::optional<StaffValues> _last;
};
