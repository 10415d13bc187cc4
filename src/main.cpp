#include "errors/uncaught_error.h"
#include "kiosk/quit_on_signals.h"
#include "kiosk/screen_kept_on.h"
#include "page/main_page.h"
#include "shell/idle_pointer_hider.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QLayout>

namespace {

// The application root: titled "Orders", with the board as its only screen.
class MyApp {
public:
    explicit MyApp(QtWindowShell& shell) : _home(shell), _pointer(_home)
    {
        _home.setWindowTitle(QStringLiteral("Orders"));
        // The first frame is laid out before the shell shows the window.
        _home.ensurePolished();
        _home.layout()->activate();
        shell.attach(&_home);
    }

private:
    MainPage _home;
    IdlePointerHider _pointer;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("order-board"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orders"));

    quitOnTerminationSignals(app);
    const ScreenKeptOn screenKeptOn;

    QtWindowShell shell;
    try {
        shell.ensureInitialized();
    } catch (const std::exception& error) {
        reportUncaughtError("start-up", error);
        return 1;
    }
    shell.waitUntilReadyToShow(boardWindowOptions(), [&shell] {
        shell.show();
        shell.focus();
    });
    MyApp root(shell);
    return QApplication::exec();
}
