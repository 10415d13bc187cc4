#include "page/main_page.h"

#include "errors/uncaught_error.h"
#include "page/newly_ready_alert.h"
#include "page/order_panel.h"
#include "page/queue_poll.h"
#include "page/queue_stream.h"
#include "page/stale_sign.h"
#include "page/stale_watch.h"
#include "settings/live_board_settings.h"
#include "settings/screen_scale.h"
#include "queue/answer_order.h"
#include "queue/shown_entries.h"
#include "setup/setup_card_view.h"
#include "shell/window_shell.h"
#include "sound/sound_loader.h"
#include "wait/wait_text.h"
#include "widget/dynamic_layout.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>

#include <optional>

namespace {

void refill(QStringList& list, const QStringList& from)
{
    list.clear();
    list.append(from);
}

void refill(QStringList& list, const std::vector<std::string>& from)
{
    list.clear();
    list.reserve(qsizetype(from.size()));
    for (const std::string& text : from)
        list.append(QString::fromStdString(text));
}

}  // namespace

// What the page owns for its whole life; the panels read the lists by reference.
class MainPageState : public QObject {
public:
    MainPageState(MainPage& page, WindowShell& shell, BoardSettings settings)
        : _page(page),
          _shell(shell),
          _settings(forScreen(std::move(settings))),
          _staleWatch(_settings.staleAfter, [this](const QDateTime& lastAnswer) {
              _page._staleSign->showSince(lastAnswer);
          }),
          _live(_settings),
          _order(2 * _settings.polling.period)
    {
        // The service is on this machine: no proxy may stand in between.
        httpClient.setProxy(QNetworkProxy::NoProxy);
        makeAlerts();
    }

    // The chime, the highlight and the voice, as the settings have them now; a change drops
    // what is waiting to be said.
    void makeAlerts()
    {
        // The old sound lets go of the audio output before the new one opens it.
        _sound.reset();
        _sound = makeBoardSound(_settings.chime, _settings.announce);
        _alert = std::make_unique<NewlyReadyAlert>(_settings.highlightReady,
                                                   [this] { _page.readyPanel()->columns()->update(); });
        // The alert starts from the ready list shown, so nothing on it counts as newly ready.
        if (_shownAny)
            _alert->takeAnswer(_closedOrders);
    }

    const BoardSettings& settings() const { return _settings; }

    void applySettings(const BoardSettings& next)
    {
        const bool alertsChanged = next.chime != _settings.chime || next.highlightReady != _settings.highlightReady ||
                                   next.announce.enabled != _settings.announce.enabled ||
                                   next.announce.phrase != _settings.announce.phrase ||
                                   next.announce.voice != _settings.announce.voice;
        _settings = forScreen(next);
        if (alertsChanged)
            makeAlerts();
    }

    // The settings with the factor the board is drawn at.
    BoardSettings forScreen(BoardSettings settings) const
    {
        settings.scale = shownScale(settings, _shell.screenSpace());
        return settings;
    }

    // The wait estimate after the preparing label, with --show-wait.
    QString waitNote() const
    {
        if (!_settings.showWait || !_estimate)
            return {};
        return QString::fromStdString(waitRangeText(*_estimate, _settings.minutesLabel.toStdString()));
    }

    // Polls at once, so the board shows the queue from the start, then once a period.
    void _listenQueueUpdates()
    {
        _timer.setInterval(_settings.polling.period);
        connect(&_timer, &QTimer::timeout, this, &MainPageState::pollUnlessOneIsUnderWay);
        _timer.start();
        _staleWatch.start();
        _localApiFetcher();
    }

    // Polls overlap only while the documents carry a version: the newer answer then wins
    // whatever the order of arrival. Without one, a late answer could not be told from a fresh one.
    void pollUnlessOneIsUnderWay()
    {
        if (_order.maySendPoll())
            _localApiFetcher();
        else
            qWarning().noquote() << "poll skipped: the last one is still waiting for its answer";
    }

    void _localApiFetcher()
    {
        // Each poll's lines are routine: at debug, which a terminal shows as any other line.
        qDebug().noquote() << "fetching...";
        const queue::AnswerOrder::Poll poll = _order.pollSent();
        requestQueue(httpClient, _settings.polling, this, [this, poll](PollOutcome outcome) {
            if (const auto* lists = std::get_if<queue::QueueLists>(&outcome)) {
                takeAnswer(_order.pollAnswered(poll, lists->version, queue::AnswerOrder::Clock::now()), *lists);
            } else {
                _order.pollFailed();
                pollFailed(std::get<PollFailure>(outcome));
            }
            logCounts();
        });
    }

    // Only with --live or --settings-from-service: any other service keeps the exchange of
    // one GET per period. The stream brings the queue only to a live board.
    void followQueueStream()
    {
        if (!_settings.live && !_settings.fromService)
            return;
        LiveSettings live = _settings.liveStream;
        live.followsSettings = _settings.fromService;
        _stream = std::make_unique<QueueStream>(_settings.polling, live,
                                                [this](const queue::QueueLists& lists) {
            if (_settings.fromService && lists.settings) {
                if (const auto next = _live.take(*lists.settings))
                    _page.applySettings(*next);
            }
            if (!_settings.live)
                return;
            const auto verdict = _order.liveUpdate(lists.version, queue::AnswerOrder::Clock::now());
            if (verdict.shows())
                qDebug().noquote() << "live update";
            takeAnswer(verdict, lists);
            if (verdict.shows())
                logCounts();
        }, [this] { _staleWatch.failed(); }, this);
        _stream->start();
    }

    // Shows the answer, or says why not: one that is older than the queue shown counts as a
    // failed attempt, so a service stuck behind what the board showed brings up the stale sign.
    void takeAnswer(const queue::AnswerOrder::Verdict& verdict, const queue::QueueLists& lists)
    {
        if (!verdict.logLine.empty())
            qWarning().noquote() << QString::fromStdString(verdict.logLine);
        for (const std::string& note : lists.notes)
            qWarning().noquote() << QString::fromStdString(note);
        if (verdict.shows())
            applyUsableAnswer(lists);
        else if (verdict.kind == queue::AnswerOrder::Verdict::Kind::older)
            _staleWatch.failed();
    }

    // Shows a queue the service sent, whole, in one repaint.
    void applyUsableAnswer(const queue::QueueLists& lists)
    {
        if (_failingSince.isValid()) {
            qInfo().noquote().nospace() << "queue service back after " << (_failingSince.elapsed() + 500) / 1000
                                        << " s";
            _failingSince.invalidate();
        }
        const queue::ShownLists shown = queue::shownLists(lists);
        for (const std::string& line : shown.logLines())
            qWarning().noquote() << QString::fromStdString(line);
        refill(_closedOrders, shown.done);
        refill(_openedOrders, shown.wait);
        _estimate = lists.estimate;
        _page._preparing->setNote(waitNote());
        _page._setupCard->showCard(lists.setup);
        const QStringList newlyReady = takeReadyList();
        _staleWatch.answered();
        _page._staleSign->hide();
        _page.showRefilledLists(newlyReady);
    }

    // Says why no queue came; what the board shows stays as it was.
    void pollFailed(const PollFailure& failure)
    {
        qWarning().noquote() << failure.logLine();
        _staleWatch.failed();
        if (!_failingSince.isValid())
            _failingSince.start();
    }

    void logCounts() const
    {
        qDebug().noquote().nospace() << "_openedOrders: " << _openedOrders.size();
        qDebug().noquote().nospace() << "_closedOrders: " << _closedOrders.size();
    }

    // After each usable answer has refilled the lists, before they are painted; returns the
    // newly ready entries in list order.
    QStringList takeReadyList()
    {
        _shownAny = true;
        QStringList fresh = _alert->takeAnswer(_closedOrders);
        if (_sound)
            _sound->newlyReady(fresh);
        return fresh;
    }

    bool isHighlighted(qsizetype readyIndex) const { return _alert->isHighlighted(_closedOrders[readyIndex]); }
    bool highlights() const { return _settings.highlightReady > std::chrono::milliseconds::zero(); }

    void toggleFullScreen()
    {
        try {
            _shell.setFullScreen(!_shell.isFullScreen());
        } catch (const std::exception& error) {
            reportUncaughtError("full-screen switch", error);
        }
    }

    QNetworkAccessManager httpClient;
    QStringList _openedOrders;
    QStringList _closedOrders;

private:
    MainPage& _page;
    WindowShell& _shell;
    BoardSettings _settings;
    QTimer _timer;
    // Since the first failed poll of the present outage; invalid while the service answers.
    QElapsedTimer _failingSince;
    std::unique_ptr<QueueStream> _stream;
    StaleWatch _staleWatch;
    std::unique_ptr<NewlyReadyAlert> _alert;
    std::unique_ptr<BoardSound> _sound;
    LiveBoardSettings _live;
    std::optional<queue::WaitEstimate> _estimate;
    bool _shownAny = false;
    queue::AnswerOrder _order;
};

MainPage::MainPage(WindowShell& shell, const BoardSettings& settings, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MainPageState>(*this, shell, settings)),
      _staleSign(new StaleSign(_state->settings().scale)),
      _setupCard(new SetupCardView(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildPanels();
    _state->_listenQueueUpdates();
    _state->followQueueStream();
}

void MainPage::buildPanels()
{
    const BoardSettings& settings = _state->settings();
    auto* preparing = new OrderPanel(
        {settings.preparingColor, IconStyle::outlined, timelapseIcon, settings.preparingLabel, settings.scale},
        _state->_openedOrders, settings.pageTurn, this);
    auto* ready = new OrderPanel({settings.readyColor, IconStyle::sharp, doneAllIcon, settings.readyLabel, settings.scale},
                                 _state->_closedOrders, settings.pageTurn, this);
    ready->addStaleSign(_staleSign);
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (_preparing) {
        preparing->setNote(_preparing->note());
        delete row->replaceWidget(_preparing, preparing);
        delete row->replaceWidget(_ready, ready);
        delete _preparing;
        delete _ready;
    } else {
        row->addWidget(preparing, 1);
        row->addWidget(ready, 1);
    }
    _preparing = preparing;
    _ready = ready;
    _setupCard->cover(_ready, settings.scale);
    if (_state->highlights())
        _ready->columns()->setHighlightTest([this](qsizetype index) { return _state->isHighlighted(index); });
}

void MainPage::applySettings(const BoardSettings& settings)
{
    _state->applySettings(settings);
    // The stale sign keeps what it says, in the new size.
    auto* sign = new StaleSign(_state->settings().scale);
    if (!_staleSign->isHidden()) {
        sign->time()->setText(_staleSign->time()->text());
        sign->show();
    }
    delete _staleSign;
    _staleSign = sign;
    buildPanels();
    _preparing->setNote(_state->waitNote());
    showRefilledLists({});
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
    showRefilledLists(_state->takeReadyList());
}

void MainPage::showRefilledLists(const QStringList& newlyReady)
{
    _preparing->ordersChanged();
    // A customer whose order just became ready should not wait for its page to come round.
    _ready->ordersChanged(newlyReady.isEmpty() ? std::nullopt
                                               : std::optional(closedOrders().indexOf(newlyReady.first())));
    _preparing->update();
    _ready->update();
}

void MainPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    _state->toggleFullScreen();
}
