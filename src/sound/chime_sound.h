#pragma once

#include "sound/sound_format.h"

#include <QByteArray>

// The chime, made here rather than taken from a sample: two soft bell tones, high then
// lower, each fading out, 1.2 s in all.
namespace chimeSound {

constexpr double seconds = 1.2;

// In soundFormat.
QByteArray pcm();

}  // namespace chimeSound
