#pragma once

#include <optional>

// The X server's screensaver settings, as XGetScreenSaver gives them.
struct ScreenSaverSettings {
    int timeout = 0;
    int interval = 0;
    int preferBlanking = 0;
    int allowExposures = 0;

    bool operator==(const ScreenSaverSettings&) const = default;
};

// What decides whether the screen blanks or powers down; `dpmsEnabled` is empty on a
// server without the DPMS extension (Xvfb, say).
struct BlankingState {
    ScreenSaverSettings screenSaver;
    std::optional<bool> dpmsEnabled;

    bool operator==(const BlankingState&) const = default;
};

// The display's blanking controls. A seam, so the hold's logic is tested without a server
// that has every extension.
class DisplayPower {
public:
    virtual ~DisplayPower() = default;

    virtual ScreenSaverSettings screenSaver() const = 0;
    virtual void setScreenSaver(const ScreenSaverSettings& settings) = 0;
    virtual std::optional<bool> dpmsEnabled() const = 0;
    virtual void setDpmsEnabled(bool on) = 0;

    // The user's own state, kept on the display itself while the board holds it, so that a
    // board started again after a crash restores that and not the hold's.
    virtual std::optional<BlankingState> stashed() const = 0;
    virtual void stash(const std::optional<BlankingState>& state) = 0;
};
