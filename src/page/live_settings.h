#pragma once

#include <chrono>

using namespace std::chrono_literals;

// How the board keeps its live stream of queue changes open; tests shorten the times.
struct LiveSettings {
    // A failed stream is opened again after this, doubling each time up to `longestRetry`,
    // and back to this once a stream delivered a usable queue.
    std::chrono::milliseconds firstRetry = 1s;
    std::chrono::milliseconds longestRetry = 30s;
    // The service sends a comment every 15 s: a stream quiet for longer is dead.
    std::chrono::milliseconds silenceLimit = 40s;
    // A service that has no stream may be upgraded; until then the poll serves alone.
    std::chrono::milliseconds retryWithoutStream = 5min;
    // The board applies the stream's "settings" and says so, so that the staff page can tell
    // whether a change of them will show.
    bool followsSettings = false;
};
