#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The built board as a child process, its output gathered in `log`. It runs without the tests'
// plugin path, so it finds its modules beside its binary, as installed, and with its own
// config folder.
class BuiltBoard {
public:
    BuiltBoard(const QString& program, const QStringList& arguments, const QString& configHome);
    // Ends it, if it still runs.
    ~BuiltBoard();

    // Whether it started; else why not.
    QString startFailure();

    QProcess process;
    QByteArray log;
};
