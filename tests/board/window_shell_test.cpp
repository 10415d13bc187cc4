/*
 * Checks the order in which a window shell sets up the board's window, and what a real Qt window
 * looks like afterwards. Set-up is queued with waitUntilReadyToShow() and runs only once the
 * window is ready: the fake shell is told so by becomeReady() and logs its steps as text, while
 * the Qt shell needs an attached window and a turn of the event loop. A separate group checks the
 * window size worked out from scale and screen.
 */
#include "fake_window_shell.h"
#include "shell/qt_window_shell.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

const QStringList optionSteps = {
    "setSize(1200x720)",
    "center",
    "setMinimumSize(1200x720)",
    "setBackgroundColor(#00000000)",
};

// Builds the whole expected log around the state steps, which vary with how the window was opened.
// With three state steps and the full-screen option it has 1 + 3 + 4 + 1 + 2 = 11 entries.
QStringList readySequence(const QStringList& stateSteps, bool fullScreen = false)
{
    const QStringList fullScreenStep = fullScreen ? QStringList{"setFullScreen(true)"} : QStringList{};
    return QStringList{"setTitleBarStyle(normal)"} + stateSteps + optionSteps + fullScreenStep +
           QStringList{"show", "focus"};
}

// Queues the set-up with show and focus as its last steps. The callback keeps a reference to the
// shell, so the shell must outlive the wait.
void startSequence(WindowShell& shell, bool fullScreen = false)
{
    shell.waitUntilReadyToShow(boardWindowOptions(fullScreen), [&shell] {
        shell.show();
        shell.focus();
    });
}

// Notes the window's state when it is first shown and first painted.
class FirstFrameProbe final : public QObject {
public:
    explicit FirstFrameProbe(QWidget& window) : _window(window) { window.installEventFilter(this); }

    int shows = 0;
    Qt::WindowStates stateAtShow;
    bool painted = false;
    bool fullScreenAtPaint = false;

protected:
    // Only watches: returning false lets the events go on to the window. The counter rises on each
    // show, but the state is kept from the first show alone, as it is from the first paint.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && shows++ == 0)
            stateAtShow = _window.windowState();
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            fullScreenAtPaint = _window.isFullScreen();
        }
        return false;
    }

private:
    QWidget& _window;
};

}  // namespace

class WindowShellTest : public QObject {
    Q_OBJECT

private slots:
    void readySequenceAppliesEveryOptionBeforeShowingThenFocuses_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("fullScreenOption");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("normal") << false << false << false << false
                                << readySequence({"isFullScreen", "isMaximized", "isMinimized"});
        // All three states are asked for in every row; one that is on is undone right after its
        // question, before the next is asked.
        QTest::newRow("full screen") << true << false << false << false
                                     << readySequence({"isFullScreen", "setFullScreen(false)", "isMaximized",
                                                       "isMinimized"});
        QTest::newRow("maximised") << false << true << false << false
                                   << readySequence({"isFullScreen", "isMaximized", "unmaximize", "isMinimized"});
        QTest::newRow("minimised") << false << false << true << false
                                   << readySequence({"isFullScreen", "isMaximized", "isMinimized", "restore"});
        // The window a double click brings back is set up first; full screen comes last.
        QTest::newRow("full-screen option") << false << false << false << true
                                            << readySequence({"isFullScreen", "isMaximized", "isMinimized"}, true);
        QTest::newRow("full-screen option, maximised") << false << true << false << true
                                                       << readySequence({"isFullScreen", "isMaximized",
                                                                         "unmaximize", "isMinimized"},
                                                                        true);
    }

    void readySequenceAppliesEveryOptionBeforeShowingThenFocuses()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, maximized);
        QFETCH(bool, minimized);
        QFETCH(bool, fullScreenOption);
        QFETCH(QStringList, expected);

        FakeWindowShell shell;
        shell.fullScreen = fullScreen;
        shell.maximized = maximized;
        shell.minimized = minimized;
        startSequence(shell, fullScreenOption);
        QVERIFY2(shell.calls.isEmpty(), "the sequence must wait until the window is ready");
        shell.becomeReady();
        QCOMPARE(shell.calls, expected);
    }

    // One row for each of the 11 steps of the full-screen sequence, so a failure is tried in the
    // queries, in the options, and in the show and focus of the callback.
    void failingStepEndsTheSequenceThere_data()
    {
        QTest::addColumn<QString>("failAt");
        for (const QString& step : readySequence({"isFullScreen", "isMaximized", "isMinimized"}, true))
            QTest::newRow(qPrintable(step)) << step;
    }

    void failingStepEndsTheSequenceThere()
    {
        QFETCH(QString, failAt);
        FakeWindowShell shell;
        shell.failAt = failAt;
        // Must ask for full screen as the data rows do, or the row for setFullScreen(true) would
        // name a step that never comes.
        startSequence(shell, true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^uncaught error during window set-up : cannot "));
        shell.becomeReady();
        // The failing step is logged too. Being last shows that nothing ran after it, and the
        // count that it was not tried again.
        QCOMPARE(shell.calls.last(), failAt);
        QCOMPARE(shell.calls.count(failAt), 1);
    }

    void qtWindowIsSizedCentredAndShown_data()
    {
        QTest::addColumn<Qt::WindowState>("openedAs");
        QTest::newRow("normal") << Qt::WindowNoState;
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    void qtWindowIsSizedCentredAndShown()
    {
        QFETCH(Qt::WindowState, openedAs);
        QWidget window;
        window.setWindowState(openedAs);
        QtWindowShell shell;
        shell.ensureInitialized();
        startSequence(shell);
        // Set-up was queued before there was a window. Attaching one makes it ready, but the steps
        // wait for the event loop, so the window is still hidden on return.
        shell.attach(&window);
        QVERIFY(!window.isVisible());

        QTRY_VERIFY(window.isVisible());
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QCOMPARE(window.size(), QSize(1200, 720));
        QCOMPARE(window.minimumSize(), QSize(1200, 720));
        // Centred up to the frame the platform draws around it.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint offCentre = window.geometry().center() - area.center();
        QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(QDebug::toString(offCentre)));
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    void qtFullScreenSwitchesBothWays()
    {
        QWidget window;
        QtWindowShell shell;
        shell.attach(&window);
        window.show();
        // Switches from whatever state the window is in. The change may come later from the window
        // system, hence the retrying checks.
        shell.setFullScreen(!shell.isFullScreen());
        QTRY_VERIFY(shell.isFullScreen());
        shell.setFullScreen(!shell.isFullScreen());
        QTRY_VERIFY(!shell.isFullScreen());
        QVERIFY(window.isVisible());
    }

    void qtWindowFirstShownInFullScreenAndDoubleClickSizeKept()
    {
        QWidget window;
        FirstFrameProbe probe(window);
        QtWindowShell shell;
        startSequence(shell, true);
        shell.attach(&window);

        QTRY_VERIFY(probe.painted);
        QVERIFY2(probe.stateAtShow.testFlag(Qt::WindowFullScreen), "shown windowed first");
        QVERIFY2(probe.fullScreenAtPaint, "the first frame was painted windowed");
        // A window hidden and shown again on its way to full screen would count 2.
        QCOMPARE(probe.shows, 1);

        // Leaving full screen must bring back the size that was set before the full-screen step.
        shell.setFullScreen(false);
        QTRY_VERIFY(!window.isFullScreen());
        QTRY_COMPARE(window.size(), QSize(1200, 720));
        shell.setFullScreen(true);
        QTRY_VERIFY(window.isFullScreen());
    }

    // Scaled up, the window grows as far as its screen allows, and never below 1200 x 720.
    void windowGrowsWithTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSizeF>("screenSpace");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("scale 1") << 1.0 << QSizeF(1920, 1080) << QSizeF(1200, 720);
        QTest::newRow("scale 1 on a smaller screen") << 1.0 << QSizeF(1024, 600) << QSizeF(1200, 720);
        QTest::newRow("scale 0.5") << 0.5 << QSizeF(1920, 1080) << QSizeF(1200, 720);
        QTest::newRow("scale 2 on a 4K screen") << 2.0 << QSizeF(3840, 2120) << QSizeF(2400, 1440);
        // Wanted is 2400 x 1440, but the width stops at 98 % of the screen and the height at 90 %:
        // 1920 x 0.98 = 1881.6 and 1050 x 0.9 = 945.
        QTest::newRow("scale 2 on a full-HD screen") << 2.0 << QSizeF(1920, 1050) << QSizeF(1881.6, 945);
        // Each side is limited on its own: 1800 fits, while 1080 is cut to 900, so the proportions
        // may change.
        QTest::newRow("scale 1.5 on a low screen") << 1.5 << QSizeF(2560, 1000) << QSizeF(1800, 900);
        // 1440 is cut to 1366 x 0.98 = 1338.68; 864 is cut to 691.2, which is under the least
        // height and so raised to 720.
        QTest::newRow("scale 1.2 just too large") << 1.2 << QSizeF(1366, 768) << QSizeF(1338.68, 720);
        // An empty screen size sets no limit.
        QTest::newRow("screen not known") << 2.0 << QSizeF() << QSizeF(2400, 1440);
    }

    void windowGrowsWithTheScale()
    {
        QFETCH(double, scale);
        QFETCH(QSizeF, screenSpace);
        QFETCH(QSizeF, size);
        const WindowOptions options = boardWindowOptions(false, scale, screenSpace);
        QCOMPARE(options.size, size);
        QCOMPARE(options.minimumSize, size);
    }

    void sequenceWithoutWindowIsReportedNotFatal()
    {
        QtWindowShell shell;
        startSequence(shell);
        // Registered after the start, which works because the steps run from the event loop;
        // qWait() gives them that turn. If the warning does not come, Qt Test fails the case.
        QTest::ignoreMessage(QtWarningMsg, "uncaught error during window set-up : the window shell has no window");
        QTest::qWait(10);
    }
};

QTEST_MAIN(WindowShellTest)
#include "window_shell_test.moc"
