#include "sound/chime_sound.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chimeSound {

using soundFormat::sampleRate;

namespace {

struct Tone {
    double start;      // s
    double frequency;  // Hz
};

// E6 then C6: a falling major third, the usual "ding-dong".
constexpr Tone tones[] = {{0.0, 1318.51}, {0.28, 1046.50}};
constexpr double attack = 0.006;    // s, long enough not to click
constexpr double decay = 0.22;      // s, time constant of the fade
constexpr double fadeOut = 0.05;    // s, brings the tail to exactly zero
constexpr double loudness = 0.45;   // of full scale: soft, not startling
constexpr double overtone = 0.18;   // a touch of the octave for a bell's ring

double toneAt(const Tone& tone, double t)
{
    const double local = t - tone.start;
    if (local < 0)
        return 0;
    const double envelope = std::min(local / attack, 1.0) * std::exp(-local / decay);
    const double phase = 2 * std::numbers::pi * tone.frequency * local;
    return envelope * (std::sin(phase) + overtone * std::sin(2 * phase)) / (1 + overtone);
}

}  // namespace

QByteArray pcm()
{
    const int count = int(seconds * sampleRate);
    QByteArray samples(count * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(samples.data());
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / sampleRate;
        double value = 0;
        for (const Tone& tone : tones)
            value += toneAt(tone, t);
        value *= loudness * std::min((seconds - t) / fadeOut, 1.0);
        qToLittleEndian(qint16(std::lround(std::clamp(value, -1.0, 1.0) * 32767)), out + i);
    }
    return samples;
}

}  // namespace chimeSound
