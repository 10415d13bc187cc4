#include "errors/uncaught_error.h"
#include "page/main_page.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QLayout>

namespace {

// The application root: titled "Orders", with the board as its only screen.
class MyApp {
public:
    explicit MyApp(QtWindowShell& shell) : _home(shell)
    {
        _home.setWindowTitle(QStringLiteral("Orders"));
        // The first frame is laid out before the shell shows the window.
        _home.ensurePolished();
        _home.layout()->activate();
        shell.attach(&_home);
    }

private:
    MainPage _home;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("order-board"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orders"));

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
