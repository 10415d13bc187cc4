/*
 * Checks when a resting mouse pointer is hidden over a window: in full screen after the idle time,
 * and not in a normal window. The tests use real time, so their waits are fractions or multiples
 * of `idle`, and both the hider's answer and the window's cursor are checked.
 */
#include "shell/idle_pointer_hider.h"

#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

constexpr auto idle = 150ms;

// Different steps give different points, so each call in a test really moves the mouse.
void moveMouse(QWidget& window, int step)
{
    QTest::mouseMove(&window, QPoint(100 + step, 100 + step));
}

}  // namespace

class IdlePointerHiderTest : public QObject {
    Q_OBJECT

private slots:
    void hiddenOnlyInFullScreenOnceTheMouseRests_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("hiddenAfterRest");
        QTest::newRow("full screen") << true << true;
        QTest::newRow("windowed") << false << false;
    }

    void hiddenOnlyInFullScreenOnceTheMouseRests()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, hiddenAfterRest);
        QWidget window;
        const IdlePointerHider hider(window, idle);
        fullScreen ? window.showFullScreen() : window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Moves closer together than the idle time keep it shown.
        for (int step = 0; step < 5; ++step) {
            moveMouse(window, step);
            // Each wait is 50 ms, but the five add up to 250 ms, past the 150 ms limit: every move
            // has to start the count afresh.
            QTest::qWait(int(idle.count() / 3));
            QVERIFY2(!hider.pointerHidden(), "hidden while the mouse moves");
        }
        QTest::qWait(int(idle.count() * 3));
        QCOMPARE(hider.pointerHidden(), hiddenAfterRest);
        QCOMPARE(window.cursor().shape(), hiddenAfterRest ? Qt::BlankCursor : Qt::ArrowCursor);

        moveMouse(window, 10);
        QVERIFY2(!hider.pointerHidden(), "still hidden after the mouse moved");
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }

    void leavingFullScreenShowsThePointer()
    {
        QWidget window;
        const IdlePointerHider hider(window, idle);
        window.showFullScreen();
        // No mouse move is sent here; resting from the start is enough.
        QTRY_VERIFY(hider.pointerHidden());
        window.showNormal();
        QTRY_VERIFY(!window.isFullScreen());
        QVERIFY(!hider.pointerHidden());
        // Three idle times in the normal window, so a count left running from full screen would
        // show itself.
        QTest::qWait(int(idle.count() * 3));
        QVERIFY2(!hider.pointerHidden(), "hidden in a window");
    }
};

QTEST_MAIN(IdlePointerHiderTest)
#include "idle_pointer_hider_test.moc"
