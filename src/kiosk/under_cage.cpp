#include "kiosk/under_cage.h"

#include <QGuiApplication>

bool underCage()
{
    // cage also offers an Xwayland display; a board on that is an X client like any other.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':');
    return desktops.contains(QLatin1String("cage"), Qt::CaseInsensitive);
}
