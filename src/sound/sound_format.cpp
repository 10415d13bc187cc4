#include "sound/sound_format.h"

#include <QAudioFormat>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace soundFormat {

QAudioFormat audioFormat()
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

namespace {

// A windowed-sinc low-pass kernel, as wide as `halfWidth` input samples on each side.
constexpr int halfWidth = 16;
// Of the lower of the two Nyquist frequencies: high enough for speech, low enough that the
// kernel has room to fall off before it.
constexpr double passband = 0.9;
// At most this many positions of an output sample between two input samples are told
// apart; from 22.05 kHz there are only two.
constexpr qint64 maxPhases = 4096;

double sinc(double x)
{
    return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// The kernel's weights for each phase, worked out once rather than for every output sample,
// which took most of the time an announcement took to make. Each phase's weights add up to 1,
// so a steady level stays the same; taps start at `1 - taps / 2` input samples from the one
// at or before the output sample.
struct Kernel {
    qint64 phases;
    int taps;
    std::vector<double> weights;  // phases × taps
};

Kernel kernelFor(int rate)
{
    // Cut-off in cycles per input sample; lowered, and the kernel widened, when the output
    // has fewer samples than the input.
    const double shrink = std::min(1.0, double(sampleRate) / rate);
    const double cutoff = passband * 0.5 * shrink;
    const double width = halfWidth / shrink;
    Kernel kernel{std::min<qint64>(sampleRate / std::gcd(rate, sampleRate), maxPhases), 2 * int(std::ceil(width)), {}};
    kernel.weights.resize(std::size_t(kernel.phases * kernel.taps));
    const int firstTap = 1 - kernel.taps / 2;
    for (qint64 phase = 0; phase < kernel.phases; ++phase) {
        double* weights = kernel.weights.data() + phase * kernel.taps;
        double sum = 0;
        for (int tap = 0; tap < kernel.taps; ++tap) {
            const double offset = double(phase) / double(kernel.phases) - double(firstTap + tap);
            const double window = std::abs(offset) >= width
                                      ? 0
                                      : 0.42 + 0.5 * std::cos(std::numbers::pi * offset / width)
                                            + 0.08 * std::cos(2 * std::numbers::pi * offset / width);
            weights[tap] = sinc(2 * cutoff * offset) * window;
            sum += weights[tap];
        }
        for (int tap = 0; tap < kernel.taps; ++tap)
            weights[tap] /= sum;
    }
    return kernel;
}

}  // namespace

QByteArray pcmFrom(std::span<const qint16> samples, int rate)
{
    if (samples.empty() || rate <= 0)
        return {};
    const Kernel kernel = kernelFor(rate);
    const auto count = qsizetype(qint64(samples.size()) * sampleRate / rate);
    QByteArray pcm(count * bytesPerSample, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    const auto size = qint64(samples.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Where the output sample falls among the input samples, in whole numbers.
        const qint64 position = qint64(i) * rate;
        const qint64 before = position / sampleRate;
        const qint64 phase = position % sampleRate * kernel.phases / sampleRate;
        const double* weights = kernel.weights.data() + phase * kernel.taps;
        const qint64 first = before + 1 - kernel.taps / 2;
        // Beyond either end is silence.
        const auto lowest = int(std::max<qint64>(0, -first));
        const auto end = int(std::min<qint64>(kernel.taps, size - first));
        double value = 0;
        for (int tap = lowest; tap < end; ++tap)
            value += weights[tap] * samples[std::size_t(first + tap)];
        qToLittleEndian(qint16(std::lround(std::clamp(value, -32768.0, 32767.0))), out + i);
    }
    return pcm;
}

}  // namespace soundFormat
