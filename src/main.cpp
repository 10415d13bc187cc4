#include "errors/uncaught_error.h"
#include "kiosk/after_first_frame.h"
#include "kiosk/journal_priorities.h"
#include "kiosk/quit_on_signals.h"
#include "kiosk/screen_kept_on.h"
#include "kiosk/systemd_watchdog.h"
#include "kiosk/under_cage.h"
#include "page/main_page.h"
#include "settings/screen_scale.h"
#include "settings/settings_reader.h"
#include "shell/display_required.h"
#include "shell/hidden_pointer.h"
#include "shell/idle_pointer_hider.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QLayout>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The application root: titled "Orders", with the board as its only screen.
class MyApp {
public:
    MyApp(QtWindowShell& shell, const BoardSettings& settings, bool pointerAlwaysHidden) : _home(shell, settings)
    {
        if (pointerAlwaysHidden)
            _pointer = std::make_unique<HiddenPointer>(_home);
        else
            _pointer = std::make_unique<IdlePointerHider>(_home);
        _home.setWindowTitle(QStringLiteral("Orders"));
        new SystemdWatchdog(_home);
        // Holding the X screensaver takes round trips to the server that the first frame need not wait for.
        afterFirstFrame(_home, [this] { _screenKeptOn.emplace(); });
        // The first frame is laid out before the shell shows the window.
        _home.ensurePolished();
        _home.layout()->activate();
        shell.attach(&_home);
    }

private:
    MainPage _home;
    std::unique_ptr<QObject> _pointer;
    std::optional<ScreenKeptOn> _screenKeptOn;
};

}  // namespace

int main(int argc, char* argv[])
{
    logWithJournalPriorities();
    // Settled before QApplication, which needs a display: --help and a bad option answer the
    // same over ssh.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SettingsOutcome settings = readBoardSettings(arguments, boardConfigFile());
    if (const auto* exit = std::get_if<SettingsExit>(&settings)) {
        std::FILE* stream = exit->status == 0 ? stdout : stderr;
        std::fputs(exit->text.toLocal8Bit().constData(), stream);
        if (!exit->text.endsWith(u'\n'))
            std::fputc('\n', stream);
        return exit->status;
    }

    if (const auto why = missingDisplay()) {
        std::fprintf(stderr, "%s\n", qPrintable(*why));
        return 2;
    }
    std::optional<QApplication> application;
    {
        const ExitWithoutDisplay orExit;
        application.emplace(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("order-board"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orders"));

    quitOnTerminationSignals(*application);

    QtWindowShell shell;
    try {
        shell.ensureInitialized();
    } catch (const std::exception& error) {
        reportUncaughtError("start-up", error);
        return 1;
    }
    const BoardSettings& board = *std::get_if<BoardSettings>(&settings);
    // cage shows nothing but the board, on a screen that nobody points at.
    const bool cage = underCage();
    const WindowOptions options = cage ? screenFillingWindowOptions(shell.screenSpace())
                                       : boardWindowOptions(board.fullScreen, shownScale(board, shell.screenSpace()),
                                                            shell.screenSpace());
    shell.waitUntilReadyToShow(options, [&shell] {
        shell.show();
        shell.focus();
    });
    MyApp root(shell, board, cage);
    return QApplication::exec();
}
