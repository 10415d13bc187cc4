#pragma once

// Whether the board is the one client of the cage kiosk compositor, as the appliance runs it.
// cage maximises the window to the whole output whatever the board asks, and never blanks the
// screen. The appliance's session says so in XDG_CURRENT_DESKTOP, the variable through which
// a session names its desktop. Call once the QGuiApplication exists.
bool underCage();
