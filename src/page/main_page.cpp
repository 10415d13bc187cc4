#include "page/main_page.h"

#include "errors/uncaught_error.h"
#include "page/newly_ready_alert.h"
#include "page/order_panel.h"
#include "page/queue_poll.h"
#include "page/queue_stream.h"
#include "page/stale_sign.h"
#include "page/stale_watch.h"
#include "queue/answer_order.h"
#include "queue/shown_entries.h"
#include "shell/window_shell.h"
#include "sound/sound_queue.h"
#include "speech/announcer.h"
#include "widget/dynamic_layout.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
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

// Made only for a board that chimes or speaks; the name says in the log what falls silent.
std::unique_ptr<SoundQueue> soundQueueFor(const BoardSettings& settings)
{
    if (!settings.chime && !settings.announce.enabled)
        return nullptr;
    return std::make_unique<SoundQueue>(!settings.announce.enabled ? QStringLiteral("chime")
                                        : !settings.chime          ? QStringLiteral("speech")
                                                                   : QStringLiteral("chime and speech"));
}

}  // namespace

// What the page owns for its whole life; the panels read the lists by reference.
class MainPageState : public QObject {
public:
    MainPageState(MainPage& page, WindowShell& shell, BoardSettings settings)
        : _page(page),
          _shell(shell),
          _settings(std::move(settings)),
          _staleWatch(_settings.staleAfter, [this](const QDateTime& lastAnswer) {
              _page._staleSign->showSince(lastAnswer);
          }),
          _sound(soundQueueFor(_settings)),
          _alert(_settings.highlightReady, _settings.chime ? _sound.get() : nullptr,
                 [&page] { page.readyPanel()->columns()->update(); }),
          _announcer(_settings.announce.enabled ? std::make_unique<Announcer>(*_sound, _settings.announce) : nullptr),
          _order(2 * _settings.polling.period)
    {
        // The service is on this machine: no proxy may stand in between.
        httpClient.setProxy(QNetworkProxy::NoProxy);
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
        qInfo().noquote() << "fetching...";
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

    // Only with --live: any other service keeps the exchange of one GET per period.
    void followQueueStream()
    {
        if (!_settings.live)
            return;
        _stream = std::make_unique<QueueStream>(_settings.polling, _settings.liveStream,
                                                [this](const queue::QueueLists& lists) {
            const auto verdict = _order.liveUpdate(lists.version, queue::AnswerOrder::Clock::now());
            if (verdict.shows())
                qInfo().noquote() << "live update";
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
        qInfo().noquote().nospace() << "_openedOrders: " << _openedOrders.size();
        qInfo().noquote().nospace() << "_closedOrders: " << _closedOrders.size();
    }

    // After each usable answer has refilled the lists, before they are painted; returns the
    // newly ready entries in list order.
    QStringList takeReadyList()
    {
        QStringList fresh = _alert.takeAnswer(_closedOrders);
        if (_announcer)
            _announcer->announce(fresh);
        return fresh;
    }

    bool isHighlighted(qsizetype readyIndex) const { return _alert.isHighlighted(_closedOrders[readyIndex]); }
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
    const BoardSettings _settings;
    QTimer _timer;
    // Since the first failed poll of the present outage; invalid while the service answers.
    QElapsedTimer _failingSince;
    std::unique_ptr<QueueStream> _stream;
    StaleWatch _staleWatch;
    // Before the alert and the announcer, which play on it.
    std::unique_ptr<SoundQueue> _sound;
    NewlyReadyAlert _alert;
    std::unique_ptr<Announcer> _announcer;
    queue::AnswerOrder _order;
};

MainPage::MainPage(WindowShell& shell, const BoardSettings& settings, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MainPageState>(*this, shell, settings)),
      _preparing(new OrderPanel(
          {settings.preparingColor, IconStyle::outlined, timelapseIcon, settings.preparingLabel, settings.scale},
          _state->_openedOrders, settings.pageTurn, this)),
      _ready(new OrderPanel({settings.readyColor, IconStyle::sharp, doneAllIcon, settings.readyLabel, settings.scale},
                            _state->_closedOrders, settings.pageTurn, this)),
      _staleSign(new StaleSign(settings.scale))
{
    _ready->addHeaderEnd(_staleSign);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_preparing, 1);
    row->addWidget(_ready, 1);
    if (_state->highlights())
        _ready->columns()->setHighlightTest([this](qsizetype index) { return _state->isHighlighted(index); });
    _state->_listenQueueUpdates();
    _state->followQueueStream();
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
