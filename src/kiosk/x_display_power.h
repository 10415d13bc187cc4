#pragma once

#include "kiosk/display_power.h"

struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name behind Display

// DisplayPower over an open Xlib connection: the core screensaver settings, the DPMS
// extension where the server has it, and the stash as a property of the root window.
class XDisplayPower final : public DisplayPower {
public:
    explicit XDisplayPower(_XDisplay* display);

    ScreenSaverSettings screenSaver() const override;
    void setScreenSaver(const ScreenSaverSettings& settings) override;
    std::optional<bool> dpmsEnabled() const override;
    void setDpmsEnabled(bool on) override;
    std::optional<BlankingState> stashed() const override;
    void stash(const std::optional<BlankingState>& state) override;

private:
    _XDisplay* _display;
    unsigned long _stashAtom;
    bool _hasDpms;
};
