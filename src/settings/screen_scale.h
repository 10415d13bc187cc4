#pragma once

#include "settings/board_settings.h"

#include <QSizeF>

// The factor the board is drawn at: the settings' number, or with `scale = auto` the screen's
// height against the 720 px the board's sizes are made for, within the factors a number may
// take. A screen of unknown size gets 1.
double shownScale(const BoardSettings& settings, QSizeF screen);
