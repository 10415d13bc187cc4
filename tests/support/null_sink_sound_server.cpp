/*
 * Runs a private pulseaudio with a null sink, records that sink's monitor into one growing raw
 * file, and measures slices of the file with sox. The constructor starts the server, waits for its
 * socket and only then starts the recorder; a step that fails there leaves its reason in
 * `_failure`. A mark pairs a file size with a clock reading, and since() turns the time passed
 * into a number of samples to wait for and measure from the marked position.
 */
#include "null_sink_sound_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

const QString sinkName = QStringLiteral("test_sink");
constexpr int sampleRate = 44100;
constexpr qint64 bytesPerSample = 2;
const QStringList rawFormat = {"-t", "raw", "-r", QString::number(sampleRate), "-e", "signed", "-b", "16", "-c", "1"};

// Blocks the thread and runs no event loop. The condition is tested before the deadline, so it is
// checked at least once.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Takes the first word after the name and its colon; a missing line yields 0. The name is escaped
// because some names hold parentheses.
double soxFigure(const QString& report, const QString& name)
{
    const QRegularExpression line(QRegularExpression::escape(name) + R"(:\s*(\S+))");
    return line.match(report).captured(1).toDouble();
}

// The loud stretches of raw samples: 10 ms windows above a whisper, joined across shorter quiet.
QList<SoundSpan> spansOf(const QByteArray& raw, double pause)
{
    constexpr int window = sampleRate / 100;
    constexpr int whisper = 100;  // of 32767: the 0.3 % that trims silence below
    const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
    const qsizetype count = raw.size() / bytesPerSample;
    QList<SoundSpan> spans;
    for (qsizetype from = 0; from < count; from += window) {
        int loudest = 0;
        // The last window may be shorter than the others, so its end is capped at the sample
        // count.
        for (qsizetype i = from; i < std::min(from + window, count); ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        if (loudest <= whisper)
            continue;
        const double start = double(from) / sampleRate;
        const double end = double(std::min(from + window, count)) / sampleRate;
        // Neighbouring loud windows have no gap and always join. With a pause of 0.3, a span
        // ending at 0.50 grows when sound returns at 0.70, but sound returning at 0.85 opens a new
        // span.
        if (!spans.isEmpty() && start - spans.last().end < pause)
            spans.last().end = end;
        else
            spans.append({start, end});
    }
    return spans;
}

QString soxStat(const QStringList& arguments)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    sox.waitForFinished(10000);
    // The stat effect reports on standard error, not standard output. If sox cannot start, the
    // text is empty and each figure read from it becomes 0.
    return QString::fromUtf8(sox.readAllStandardError());
}

}  // namespace

void HearingTest::initTestCase()
{
    _sound = std::make_unique<NullSinkSoundServer>();
    QVERIFY2(_sound->failure().isEmpty(), qPrintable(_sound->failure()));
}

NullSinkSoundServer::NullSinkSoundServer() : _recordingFile(_folder.filePath("recording.raw"))
{
    const QString socket = _folder.filePath("native");
    QFile script(_folder.filePath("server.pa"));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                "load-module module-null-sink sink_name=%2 rate=%3 channels=1\n"
                                "set-default-sink %2\n")
                     .arg(socket, sinkName)
                     .arg(sampleRate)
                     .toUtf8());
    // Closing flushes the script, so the server reads all of it.
    script.close();

    // Its own runtime and home folders, so it meets no other server or cookie.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", _folder.path());
    environment.insert("HOME", _folder.path());
    environment.remove("PULSE_SERVER");
    _server.setProcessEnvironment(environment);
    _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _server.setStandardOutputFile(QProcess::nullDevice());
    _server.start(QStringLiteral("pulseaudio"),
                  {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit=yes", "--use-pid-file=no",
                   "--disable-shm=yes", "--log-level=error", "-n", "-F", script.fileName()});
    if (!_server.waitForStarted(5000)) {
        _failure = "pulseaudio does not start: " + _server.errorString();
        return;
    }
    // The wait also ends when the state is not Running, so the state is tested again before the
    // socket is relied on.
    if (!waitFor([&] { return QFileInfo::exists(socket) || _server.state() != QProcess::Running; }, 5000)
        || _server.state() != QProcess::Running) {
        _failure = QStringLiteral("pulseaudio opened no socket");
        return;
    }
    // The recorder inherits this variable, so it must be set before startRecording().
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    if (!startRecording())
        _failure = QStringLiteral("parec records nothing");
}

NullSinkSoundServer::~NullSinkSoundServer()
{
    // The recorder goes first because it is a client of the server.
    for (QProcess* process : {&_recorder, &_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        // Gives a killed process time to be gone before the members' destruction removes the
        // folder; after a normal end it returns at once.
        process->waitForFinished(1000);
    }
}

bool NullSinkSoundServer::startRecording()
{
    // parec writes straight to the file, so recording goes on even while this thread blocks.
    _recorder.setStandardOutputFile(_recordingFile);
    _recorder.setStandardInputFile(QProcess::nullDevice());
    _recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _recorder.start(QStringLiteral("parec"),
                    {"--raw", "--format=s16le", "--rate=" + QString::number(sampleRate), "--channels=1",
                     "--latency-msec=20", "--device=" + sinkName + ".monitor"});
    _clock.start();
    // Samples in the file mean the stream runs: from here on, what plays is recorded.
    return _recorder.waitForStarted(5000) && waitFor([&] { return recordedBytes() > 0; }, 10000);
}

qint64 NullSinkSoundServer::recordedBytes() const
{
    return QFileInfo(_recordingFile).size();
}

NullSinkSoundServer::Mark NullSinkSoundServer::mark() const
{
    return {recordedBytes(), _clock.elapsed()};
}

RecordedSound NullSinkSoundServer::since(Mark from) const
{
    // For example, 500 ms gives 500 * 44100 / 1000 = 22050 samples. Multiplying first keeps the
    // integer division from losing the fraction of a second.
    const qint64 samples = (_clock.elapsed() - from.ms) * sampleRate / 1000;
    const qint64 start = from.bytes / bytesPerSample;
    // The result is not checked: after five seconds, whatever the file holds is measured.
    waitFor([&] { return recordedBytes() / bytesPerSample >= start + samples; }, 5000);
    // The "s" suffix makes trim count in samples instead of seconds, and "-n" discards the audio,
    // as only the report is wanted.
    const QStringList part = rawFormat + QStringList{_recordingFile, "-n", "trim", QString::number(start) + "s",
                                                     QString::number(samples) + "s"};
    const QString whole = soxStat(part + QStringList{"stat"});
    // Cut the silence off both ends; what is left is the sound.
    const QStringList trimSilence = {"silence", "1", "0.001", "0.3%"};
    // The silence effect as given trims only the beginning, so it runs again on the reversed
    // sound.
    const QString trimmed = soxStat(part + trimSilence + QStringList{"reverse"} + trimSilence
                                    + QStringList{"reverse", "stat"});
    QFile recording(_recordingFile);
    recording.open(QIODevice::ReadOnly);
    recording.seek(start * bytesPerSample);
    // The lowest sample is negated so that either side can set the peak: 0.4 and -0.6 give 0.6.
    return {soxFigure(whole, "Length (seconds)"),
            std::max(soxFigure(whole, "Maximum amplitude"), -soxFigure(whole, "Minimum amplitude")),
            soxFigure(trimmed, "Length (seconds)"), spansOf(recording.read(samples * bytesPerSample), pause)};
}
