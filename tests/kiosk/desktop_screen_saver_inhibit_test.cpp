/*
 * Checks over a private D-Bus daemon that a screen saver inhibit is taken and handed back. The
 * daemon is started once; each row then opens two connections to it, one playing the desktop,
 * which may offer a fake screen saver service, the other the board's. The fake answers on its own
 * thread and logs its calls under a mutex, and the test compares that log after the inhibit is
 * gone.
 */
#include "kiosk/desktop_screen_saver_inhibit.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

namespace {

// The desktop's side: hands out cookies, or refuses, and notes what it is asked.
class FakeScreenSaver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    bool refuse = false;

    QStringList calls() const
    {
        const QMutexLocker lock(&_mutex);
        return _calls;
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        note(QStringLiteral("Inhibit(%1, %2)").arg(application, reason));
        // Once an error reply is sent, Qt D-Bus ignores the slot's return value, so the 42 below
        // reaches only a caller that was not refused.
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
        return 42;
    }

    void UnInhibit(uint cookie) { note(QStringLiteral("UnInhibit(%1)").arg(cookie)); }

private:
    void note(const QString& call)
    {
        const QMutexLocker lock(&_mutex);
        _calls.append(call);
    }

    mutable QMutex _mutex;
    QStringList _calls;
};

}  // namespace

class DesktopScreenSaverInhibitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Not forking keeps the daemon a child process that can be killed at the end; its address
        // comes as a line on standard output.
        _bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY2(_bus.waitForStarted(), "dbus-daemon is missing; scripts/install-deps.sh tests installs it");
        QVERIFY(_bus.waitForReadyRead(5000));
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        // The desktop answers on a thread of its own, as it would from its own process.
        _desktopThread.start();
    }

    void cleanupTestCase()
    {
        // The thread ends before the bus goes, and screen savers still waiting for deletion on it
        // are deleted as it finishes.
        _desktopThread.quit();
        _desktopThread.wait();
        _bus.kill();
        _bus.waitForFinished();
    }

    void inhibitTakenAndHandedBack_data()
    {
        QTest::addColumn<bool>("serviceOnBus");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QStringList>("expected");
        const QString inhibit = QStringLiteral("Inhibit(%1, on show)").arg(QCoreApplication::applicationName());
        QTest::newRow("desktop offers it") << true << false << QStringList{inhibit, "UnInhibit(42)"};
        QTest::newRow("desktop refuses") << true << true << QStringList{inhibit};
        QTest::newRow("no such service") << false << false << QStringList{};
    }

    void inhibitTakenAndHandedBack()
    {
        QFETCH(bool, serviceOnBus);
        QFETCH(bool, refuse);
        QFETCH(QStringList, expected);

        // Qt hands back the open connection when a name is used again, so each row gets names of
        // its own.
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection desktop = QDBusConnection::connectToBus(_address, "desktop " + name);
        // Deleted on its thread, after the connections are gone.
        auto* screenSaver = new FakeScreenSaver;
        const auto release = qScopeGuard([screenSaver] { screenSaver->deleteLater(); });
        // Set before the move and the registration: after them the desktop thread may read it, and
        // no lock guards it.
        screenSaver->refuse = refuse;
        screenSaver->moveToThread(&_desktopThread);
        if (serviceOnBus) {
            QVERIFY(desktop.registerObject("/org/freedesktop/ScreenSaver", screenSaver,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(desktop.registerService("org.freedesktop.ScreenSaver"));
        }
        const QDBusConnection board = QDBusConnection::connectToBus(_address, "board " + name);
        QVERIFY(board.isConnected());

        if (refuse)
            QTest::ignoreMessage(QtWarningMsg, "screen saver inhibit refused: not now");
        auto inhibit = DesktopScreenSaverInhibit::take(board, "on show");
        // The outcome must be known when take() returns: null when the desktop refuses or offers
        // no such service.
        QCOMPARE(inhibit != nullptr, serviceOnBus && !refuse);
        inhibit.reset();
        // There is no wait here: UnInhibit(42) has to be in the desktop's log by the time reset()
        // returns.
        QCOMPARE(screenSaver->calls(), expected);
        QDBusConnection::disconnectFromBus("desktop " + name);
        QDBusConnection::disconnectFromBus("board " + name);
    }

private:
    QProcess _bus;
    QString _address;
    QThread _desktopThread;
};

QTEST_GUILESS_MAIN(DesktopScreenSaverInhibitTest)
#include "desktop_screen_saver_inhibit_test.moc"
