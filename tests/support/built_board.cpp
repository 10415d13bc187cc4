/*
 * Starts the program in the constructor under an adjusted environment and stops it in the
 * destructor, asking first and killing it if five seconds pass.
 */
#include "built_board.h"

BuiltBoard::BuiltBoard(const QString& program, const QStringList& arguments, const QString& configHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome);
    environment.remove("QT_PLUGIN_PATH");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Fills `log` only while Qt handles events or waits on the process.
    QObject::connect(&process, &QProcess::readyRead, &process, [this] { log += process.readAll(); });
    process.start(program, arguments);
}

BuiltBoard::~BuiltBoard()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
}

QString BuiltBoard::startFailure()
{
    return process.waitForStarted() ? QString() : process.errorString();
}
