#pragma once

#include "kiosk/display_power.h"

// Keeps the display from blanking and powering down for its lifetime: screensaver timeout 0
// and DPMS off, then everything back as the user had it.
class BlankingHold {
public:
    explicit BlankingHold(DisplayPower& display);
    ~BlankingHold();

    BlankingHold(const BlankingHold&) = delete;
    BlankingHold& operator=(const BlankingHold&) = delete;

    // What is put back at the end.
    const BlankingState& original() const { return _original; }

private:
    DisplayPower& _display;
    BlankingState _original;
};
