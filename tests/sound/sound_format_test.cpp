#include "sound/sound_format.h"

#include <QTest>
#include <QtEndian>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

double sine(double frequency, double seconds)
{
    return 0.5 * 32767 * std::sin(2 * std::numbers::pi * frequency * seconds);
}

}  // namespace

// Sound made at another rate, such as speech at 22.05 kHz, brought to the queue's rate.
class SoundFormatTest : public QObject {
    Q_OBJECT

private slots:
    void toneKeepsItsPitchWithoutImages_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("frequency");

        QTest::newRow("speech's 22.05 kHz, a 5 kHz tone") << 22050 << 5000.0;
        QTest::newRow("22.05 kHz, a 200 Hz tone") << 22050 << 200.0;
        QTest::newRow("16 kHz, 3 kHz") << 16000 << 3000.0;
        QTest::newRow("the queue's own rate") << soundFormat::sampleRate << 5000.0;
        QTest::newRow("48 kHz, down") << 48000 << 5000.0;
    }

    // The result must be the same tone sampled at the queue's rate: a mirror image above the
    // source's frequencies, or a wrong length or level, shows as a difference.
    void toneKeepsItsPitchWithoutImages()
    {
        QFETCH(int, rate);
        QFETCH(double, frequency);

        std::vector<qint16> tone(std::size_t(rate) / 2);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = qint16(std::lround(sine(frequency, double(i) / rate)));
        const QByteArray pcm = soundFormat::pcmFrom(tone, rate);
        const qsizetype count = pcm.size() / soundFormat::bytesPerSample;
        QCOMPARE(count, soundFormat::sampleRate / 2);

        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        double worst = 0;
        // The first and last few milliseconds lack neighbours on one side.
        const qsizetype edge = soundFormat::sampleRate / 200;
        for (qsizetype i = edge; i < count - edge; ++i) {
            const double expected = sine(frequency, double(i) / soundFormat::sampleRate);
            worst = std::max(worst, std::abs(qFromLittleEndian(samples[i]) - expected));
        }
        // Within 0.5 % of full scale, where a mirror image would be several percent.
        QVERIFY2(worst < 0.005 * 32767, qPrintable(QString::number(worst)));
    }

    void nothingFromNothing()
    {
        QVERIFY(soundFormat::pcmFrom({}, 22050).isEmpty());
    }
};

QTEST_APPLESS_MAIN(SoundFormatTest)
#include "sound_format_test.moc"
