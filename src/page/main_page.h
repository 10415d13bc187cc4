#pragma once

#include "settings/board_settings.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class MainPageState;
class OrderPanel;
class SetupCardView;
class StaleSign;
class WindowShell;

// The board: orders being prepared on the left, ready ones on the right, refreshed from the
// queue service every period and, with --live, as its stream brings each change. A double click anywhere switches the window between full
// screen and windowed.
class MainPage final : public QWidget {
public:
    explicit MainPage(WindowShell& shell, const BoardSettings& settings = {}, QWidget* parent = nullptr);
    ~MainPage() override;

    const QStringList& openedOrders() const;
    const QStringList& closedOrders() const;

    // Takes new settings while running: the panels are built anew in the new look, and the
    // chime, highlight and voice follow. The queue address and timings stay as they started.
    void applySettings(const BoardSettings& settings);

    // Shows a usable answer as a poll does: refills both lists in place and repaints.
    void showOrders(const QStringList& opened, const QStringList& closed);

    OrderPanel* preparingPanel() const { return _preparing; }
    OrderPanel* readyPanel() const { return _ready; }
    // Up while no usable answer has come for the stale-after time.
    StaleSign* staleSign() const { return _staleSign; }
    // Over the ready panel while the service asks for it.
    SetupCardView* setupCard() const { return _setupCard; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class MainPageState;
    // After each answer: the panels split their lists anew and repaint (they cover the page);
    // the ready one turns to the first newly ready entry.
    void showRefilledLists(const QStringList& newlyReady);
    // Makes both panels from the present settings, in place of any before.
    void buildPanels();

    std::unique_ptr<MainPageState> _state;
    OrderPanel* _preparing = nullptr;
    OrderPanel* _ready = nullptr;
    StaleSign* _staleSign;
    SetupCardView* _setupCard;
};
