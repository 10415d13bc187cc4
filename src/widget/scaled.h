#pragma once

#include <QtGlobal>

#include <algorithm>

// The board's sizes are written for scale 1 in logical pixels; --scale multiplies them all.
// Never below one pixel, so the rule still shows at half size.
inline int scaled(int pixels, qreal scale)
{
    return std::max(1, qRound(pixels * scale));
}
