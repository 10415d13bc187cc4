/*
 * Checks the hold that keeps a display from blanking while a board runs. Taking it stashes the
 * display's state and turns the screen saver and DPMS off; letting go puts the state back and
 * clears the stash. Because the stash lives with the display and not with the hold, a board that
 * dies leaves it for the next one, and the fake display lets a row start in that condition.
 */
#include "kiosk/blanking_hold.h"

#include <QTest>

namespace {

// A display whose settings are plain values; counts the DPMS switches it is asked for.
class FakeDisplayPower final : public DisplayPower {
public:
    BlankingState state;
    std::optional<BlankingState> stash_;
    int dpmsSwitches = 0;

    ScreenSaverSettings screenSaver() const override { return state.screenSaver; }
    void setScreenSaver(const ScreenSaverSettings& settings) override { state.screenSaver = settings; }
    std::optional<bool> dpmsEnabled() const override { return state.dpmsEnabled; }
    void setDpmsEnabled(bool on) override
    {
        // On failure the macro returns from here, so the state and the count stay as they were.
        QVERIFY2(state.dpmsEnabled.has_value(), "DPMS switched on a display without it");
        state.dpmsEnabled = on;
        ++dpmsSwitches;
    }
    std::optional<BlankingState> stashed() const override { return stash_; }
    void stash(const std::optional<BlankingState>& state) override { stash_ = state; }
};

// Only the first value changes under a hold: it goes to 0, and the other three must come through
// untouched.
const ScreenSaverSettings tenMinutes{600, 600, 1, 1};
const ScreenSaverSettings tenMinutesOff{0, 600, 1, 1};

}  // namespace

// Lets the test's columns carry these types; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(BlankingState)
Q_DECLARE_METATYPE(std::optional<BlankingState>)

class BlankingHoldTest : public QObject {
    Q_OBJECT

private slots:
    void holdsWhileItLivesThenPutsBackTheUsersState_data()
    {
        QTest::addColumn<BlankingState>("atStart");
        QTest::addColumn<std::optional<BlankingState>>("leftByCrashedBoard");
        QTest::addColumn<BlankingState>("during");
        QTest::addColumn<BlankingState>("after");
        QTest::addColumn<int>("dpmsSwitches");

        // Two switches: off when the hold is taken, on again when it goes.
        QTest::newRow("screensaver and DPMS on") << BlankingState{tenMinutes, true} << std::optional<BlankingState>()
                                                 << BlankingState{tenMinutesOff, false}
                                                 << BlankingState{tenMinutes, true} << 2;
        QTest::newRow("DPMS already off") << BlankingState{tenMinutes, false} << std::optional<BlankingState>()
                                          << BlankingState{tenMinutesOff, false}
                                          << BlankingState{tenMinutes, false} << 0;
        // No value means a display without DPMS, on which setDpmsEnabled() must not be called at
        // all.
        QTest::newRow("server without DPMS") << BlankingState{tenMinutes, std::nullopt}
                                             << std::optional<BlankingState>()
                                             << BlankingState{tenMinutesOff, std::nullopt}
                                             << BlankingState{tenMinutes, std::nullopt} << 0;
        QTest::newRow("screensaver already off") << BlankingState{tenMinutesOff, true}
                                                 << std::optional<BlankingState>()
                                                 << BlankingState{tenMinutesOff, false}
                                                 << BlankingState{tenMinutesOff, true} << 2;
        // The display still shows the dead board's hold; the stash has what the user had.
        QTest::newRow("after a board that crashed holding it")
            << BlankingState{tenMinutesOff, false} << std::optional<BlankingState>(BlankingState{tenMinutes, true})
            << BlankingState{tenMinutesOff, false} << BlankingState{tenMinutes, true} << 1;
    }

    void holdsWhileItLivesThenPutsBackTheUsersState()
    {
        QFETCH(BlankingState, atStart);
        QFETCH(std::optional<BlankingState>, leftByCrashedBoard);
        QFETCH(BlankingState, during);
        QFETCH(BlankingState, after);
        QFETCH(int, dpmsSwitches);

        FakeDisplayPower display;
        display.state = atStart;
        display.stash_ = leftByCrashedBoard;
        {
            // The inner block ends the hold's life, so the checks after it see what its destructor
            // put back.
            const BlankingHold hold(display);
            QVERIFY(display.state == during);
            // After a crash the old stash must win over what the display shows: saving the current
            // state would make the dead board's hold permanent.
            QVERIFY2(display.stash_ == after, "a board killed now would not know what to put back");
        }
        QVERIFY(display.state == after);
        QVERIFY2(!display.stash_, "the stash outlives the hold");
        // After a crash 1 is right: DPMS was already off, so only turning it back on is a switch.
        QCOMPARE(display.dpmsSwitches, dpmsSwitches);
    }
};

QTEST_GUILESS_MAIN(BlankingHoldTest)
#include "blanking_hold_test.moc"
