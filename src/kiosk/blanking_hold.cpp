#include "kiosk/blanking_hold.h"

BlankingHold::BlankingHold(DisplayPower& display) : _display(display)
{
    // A stash left on the display means an earlier board died holding it: what the display
    // shows now is that board's hold, not the user's settings.
    _original = _display.stashed().value_or(BlankingState{_display.screenSaver(), _display.dpmsEnabled()});
    _display.stash(_original);
    ScreenSaverSettings off = _original.screenSaver;
    off.timeout = 0;
    _display.setScreenSaver(off);
    if (_display.dpmsEnabled().value_or(false))
        _display.setDpmsEnabled(false);
}

BlankingHold::~BlankingHold()
{
    _display.setScreenSaver(_original.screenSaver);
    if (_original.dpmsEnabled && _display.dpmsEnabled() && *_display.dpmsEnabled() != *_original.dpmsEnabled)
        _display.setDpmsEnabled(*_original.dpmsEnabled);
    _display.stash(std::nullopt);
}
