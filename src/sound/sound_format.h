#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <span>

class QAudioFormat;

// What the sound queue plays: signed 16-bit little-endian mono samples at one rate, so every
// sound, made in code or spoken, goes through the one audio output unconverted.
namespace soundFormat {

constexpr int sampleRate = 44100;
constexpr int channels = 1;
constexpr qint64 bytesPerSample = 2;

QAudioFormat audioFormat();

constexpr qint64 bytesFor(std::chrono::milliseconds duration)
{
    return duration.count() * sampleRate / 1000 * bytesPerSample;
}

// Samples made at another rate, brought to `sampleRate` through a windowed-sinc low-pass, so
// that no mirror image of the sound above the source's own frequencies is heard as hiss.
QByteArray pcmFrom(std::span<const qint16> samples, int rate);

}  // namespace soundFormat
