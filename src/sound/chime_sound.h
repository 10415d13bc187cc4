#pragma once

#include <QByteArray>

// The chime, made here rather than taken from a sample: two soft bell tones, high then
// lower, each fading out, 1.2 s in all.
namespace chimeSound {

constexpr int sampleRate = 44100;
constexpr int channels = 1;
constexpr double seconds = 1.2;

// Signed 16-bit little-endian mono samples at `sampleRate`.
QByteArray pcm();

}  // namespace chimeSound
