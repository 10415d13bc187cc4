#pragma once

#include <functional>

class QObject;

// Runs `step` once `window` has drawn its first frame, from the event loop: for what the
// board must do but its first frame need not wait for.
void afterFirstFrame(QObject& window, std::function<void()> step);
