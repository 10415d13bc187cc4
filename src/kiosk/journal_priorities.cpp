#include "kiosk/journal_priorities.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// JOURNAL_STREAM is "DEVICE:INODE" of the stream systemd connected; a child whose stderr was
// sent elsewhere keeps the variable but not the stream.
bool stderrIsTheJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat status {};
    if (stream.isEmpty() || fstat(STDERR_FILENO, &status) != 0)
        return false;
    return stream == QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino));
}

int priority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
    }
    return 6;
}

void withPriority(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // journald reads the prefix of each line of the stream.
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    for (const QByteArray& line : text.split('\n'))
        std::fprintf(stderr, "<%d>%s\n", priority(type), line.constData());
}

}  // namespace

void logWithJournalPriorities()
{
    if (stderrIsTheJournal())
        qInstallMessageHandler(withPriority);
}
