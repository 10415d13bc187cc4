#pragma once

#include <memory>

class BlankingHold;
class DesktopScreenSaverInhibit;
class XDisplayPower;

// Keeps the screen from blanking or powering down while it lives: through the desktop's
// ScreenSaver service where the session bus offers one, else on an X server through its
// screensaver and DPMS settings. Under cage, which never blanks, there is nothing to do.
// Logs one line saying what keeps the screen on. Does nothing offscreen. Made after the
// QGuiApplication.
class ScreenKeptOn {
public:
    ScreenKeptOn();
    ~ScreenKeptOn();

    ScreenKeptOn(const ScreenKeptOn&) = delete;
    ScreenKeptOn& operator=(const ScreenKeptOn&) = delete;

private:
    std::unique_ptr<DesktopScreenSaverInhibit> _desktop;
    std::unique_ptr<XDisplayPower> _xDisplay;
    std::unique_ptr<BlankingHold> _xHold;
};
