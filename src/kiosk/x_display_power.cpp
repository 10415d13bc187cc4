/*
 * Reads and sets the X server's screensaver and DPMS state over a connection it does not own, and
 * stashes both in a property of the root window. The property is held by the server, so a later
 * process can find it under the same atom name. stash and stashed share one layout of five numbers
 * and must change together. Each setter ends in XSync, so the server has handled the request by
 * the time it returns.
 */
#include "kiosk/x_display_power.h"

// Xlib's macros (None, Bool, Status) clash with C++ and Qt names, so nothing else is included
// after these.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <array>

namespace {

// timeout, interval, prefer blanking, allow exposures, DPMS (-1 none, 0 off, 1 on)
constexpr int stashLength = 5;

}  // namespace

XDisplayPower::XDisplayPower(Display* display)
    : _display(display), _stashAtom(XInternAtom(display, "_ORDER_BOARD_BLANKING", False))
{
    int eventBase = 0;
    int errorBase = 0;
    // DPMSCapable is asked only once the extension is known to be there.
    _hasDpms = DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
}

ScreenSaverSettings XDisplayPower::screenSaver() const
{
    ScreenSaverSettings settings;
    XGetScreenSaver(_display, &settings.timeout, &settings.interval, &settings.preferBlanking,
                    &settings.allowExposures);
    return settings;
}

void XDisplayPower::setScreenSaver(const ScreenSaverSettings& settings)
{
    XSetScreenSaver(_display, settings.timeout, settings.interval, settings.preferBlanking, settings.allowExposures);
    XSync(_display, False);
}

std::optional<bool> XDisplayPower::dpmsEnabled() const
{
    if (!_hasDpms)
        return std::nullopt;
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(_display, &level, &enabled))
        return std::nullopt;
    return enabled != False;
}

void XDisplayPower::setDpmsEnabled(bool on)
{
    if (on)
        DPMSEnable(_display);
    else
        DPMSDisable(_display);
    XSync(_display, False);
}

std::optional<BlankingState> XDisplayPower::stashed() const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Offset and length count 32-bit units, so this reads all five values. An absent property
    // still returns Success, but with type None, which the check below turns into an empty result.
    const int status = XGetWindowProperty(_display, DefaultRootWindow(_display), _stashAtom, 0, stashLength, False,
                                          XA_INTEGER, &type, &format, &count, &after, &data);
    std::optional<BlankingState> state;
    if (status == Success && type == XA_INTEGER && format == 32 && count == stashLength) {
        // Format 32 comes back as longs, whatever their size.
        const auto* values = reinterpret_cast<const long*>(data);
        // For example, 600, 600, 1, 1, -1 gives a timeout and interval of 600 and an empty
        // dpmsEnabled; a last value of 0 gives false instead.
        state = BlankingState{
            .screenSaver = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                            static_cast<int>(values[3])},
            .dpmsEnabled = values[4] < 0 ? std::nullopt : std::optional<bool>(values[4] != 0),
        };
    }
    // Freed whether or not the check passed; the values have been copied out by now.
    if (data)
        XFree(data);
    return state;
}

void XDisplayPower::stash(const std::optional<BlankingState>& state)
{
    const Window root = DefaultRootWindow(_display);
    if (!state) {
        XDeleteProperty(_display, root, _stashAtom);
    } else {
        const ScreenSaverSettings& saver = state->screenSaver;
        // Xlib expects format 32 data as an array of long, even where long has 64 bits, so an
        // array of int would be misread.
        const std::array<long, stashLength> values = {
            saver.timeout, saver.interval, saver.preferBlanking, saver.allowExposures,
            state->dpmsEnabled ? long{*state->dpmsEnabled} : -1L,
        };
        XChangeProperty(_display, root, _stashAtom, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), stashLength);
    }
    XSync(_display, False);
}
