#include "sound/sound_format.h"

#include <QAudioFormat>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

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

double sinc(double x)
{
    return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

double blackman(double offset, double width)
{
    const double phase = std::numbers::pi * offset / width;
    return 0.42 + 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
}

}  // namespace

QByteArray pcmFrom(std::span<const qint16> samples, int rate)
{
    if (samples.empty() || rate <= 0)
        return {};
    // Cut-off in cycles per input sample; widened when the output has fewer samples.
    const double shrink = std::min(1.0, double(sampleRate) / rate);
    const double cutoff = passband * 0.5 * shrink;
    const double width = halfWidth / shrink;
    const auto count = qsizetype(double(samples.size()) * sampleRate / rate);
    QByteArray pcm(count * bytesPerSample, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    const auto last = qsizetype(samples.size()) - 1;
    for (qsizetype i = 0; i < count; ++i) {
        const double at = double(i) * rate / sampleRate;
        const auto from = std::max<qsizetype>(0, qsizetype(std::floor(at - width)) + 1);
        const auto to = std::min<qsizetype>(last, qsizetype(std::floor(at + width)));
        double sum = 0;
        double weights = 0;
        for (qsizetype k = from; k <= to; ++k) {
            const double offset = at - double(k);
            const double weight = 2 * cutoff * sinc(2 * cutoff * offset) * blackman(offset, width);
            sum += weight * samples[std::size_t(k)];
            weights += weight;
        }
        // Divided by the weights' sum, so that a steady level stays the same at every phase.
        const double value = weights > 0 ? sum / weights : 0;
        qToLittleEndian(qint16(std::lround(std::clamp(value, -32768.0, 32767.0))), out + i);
    }
    return pcm;
}

}  // namespace soundFormat
