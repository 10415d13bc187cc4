#include "settings/screen_scale.h"

#include <algorithm>

namespace {

// The height of the board's 1200 x 720 window, for which every size at scale 1 is made.
constexpr double designHeight = 720;

}  // namespace

double shownScale(const BoardSettings& settings, QSizeF screen)
{
    if (!settings.scaleByScreen)
        return settings.scale;
    if (screen.isEmpty())
        return 1;
    return std::clamp(screen.height() / designHeight, 0.5, 4.0);
}
