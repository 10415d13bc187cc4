#include "sound/sound_format.h"

#include <QAudioFormat>
#include <QtEndian>

#include <algorithm>

#include <cmath>

namespace soundFormat {

QAudioFormat audioFormat()
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QByteArray pcmFrom(std::span<const qint16> samples, int rate)
{
    if (samples.empty() || rate <= 0)
        return {};
    const auto count = qsizetype(double(samples.size()) * sampleRate / rate);
    QByteArray pcm(count * bytesPerSample, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < count; ++i) {
        const double at = double(i) * rate / sampleRate;
        const auto before = std::size_t(at);
        const std::size_t after = std::min(before + 1, samples.size() - 1);
        const double weight = at - double(before);
        const double value = samples[before] * (1 - weight) + samples[after] * weight;
        qToLittleEndian(qint16(std::lround(value)), out + i);
    }
    return pcm;
}

}  // namespace soundFormat
