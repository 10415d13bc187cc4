#include "page/main_page.h"

#include "errors/uncaught_error.h"
#include "page/order_panel.h"
#include "shell/window_shell.h"

#include <QHBoxLayout>
#include <QMouseEvent>

namespace {

const QColor amber = QColor::fromRgba(0xFFFFC107);
const QColor green = QColor::fromRgba(0xFF4CAF50);

void refill(QStringList& list, const QStringList& from)
{
    list.clear();
    list.append(from);
}

}  // namespace

// What the page owns for its whole life; the panels read the lists by reference.
class MainPageState {
public:
    explicit MainPageState(WindowShell& shell) : shell(shell) {}

    void toggleFullScreen()
    {
        try {
            shell.setFullScreen(!shell.isFullScreen());
        } catch (const std::exception& error) {
            reportUncaughtError("full-screen switch", error);
        }
    }

    WindowShell& shell;
    QStringList _openedOrders;
    QStringList _closedOrders;
};

MainPage::MainPage(WindowShell& shell, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MainPageState>(shell)),
      _preparing(new OrderPanel({amber, IconStyle::outlined, timelapseIcon, QStringLiteral("Tayyorlanmoqda")},
                                _state->_openedOrders, this)),
      _ready(new OrderPanel({green, IconStyle::sharp, doneAllIcon, QStringLiteral("Tayyor")}, _state->_closedOrders,
                            this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_preparing, 1);
    row->addWidget(_ready, 1);
}

MainPage::~MainPage() = default;

const QStringList& MainPage::openedOrders() const
{
    return _state->_openedOrders;
}

const QStringList& MainPage::closedOrders() const
{
    return _state->_closedOrders;
}

void MainPage::showOrders(const QStringList& opened, const QStringList& closed)
{
    refill(_state->_closedOrders, closed);
    refill(_state->_openedOrders, opened);
    update();
}

void MainPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    _state->toggleFullScreen();
}
