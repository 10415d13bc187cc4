#include "queue/answer_order.h"

namespace queue {

AnswerOrder::Poll AnswerOrder::pollSent()
{
    ++_pollsUnderWay;
    return {_liveUpdatesShown};
}

AnswerOrder::Verdict AnswerOrder::pollAnswered(const Poll& poll, Version version, Clock::time_point now)
{
    endPoll();
    if (version)
        return judgeVersion(*version, now, "queue answer ignored: ");
    if (poll.liveUpdatesShown != _liveUpdatesShown)
        return {Verdict::Kind::overtaken, "queue answer ignored: asked for before the last live update"};
    return shown(std::nullopt, {});
}

void AnswerOrder::pollFailed()
{
    endPoll();
}

void AnswerOrder::endPoll()
{
    if (_pollsUnderWay > 0)
        --_pollsUnderWay;
}

AnswerOrder::Verdict AnswerOrder::liveUpdate(Version version, Clock::time_point now)
{
    // The stream brings changes in the order they were made, so without a version it is
    // simply the latest word.
    Verdict verdict = version ? judgeVersion(*version, now, "live update ignored: ") : shown(std::nullopt, {});
    if (verdict.shows())
        ++_liveUpdatesShown;
    return verdict;
}

AnswerOrder::Verdict AnswerOrder::judgeVersion(std::uint64_t version, Clock::time_point now,
                                               const char* ignoredPrefix)
{
    if (!_shown || version >= *_shown)
        return shown(version, {});
    const std::string numbers = std::to_string(version) + " < " + std::to_string(*_shown);
    if (!_olderSince)
        _olderSince = now;
    ++_olderInARow;
    // A late answer is one of a few, and a newer one soon comes between; a service that was
    // set back answers older for good, and must not leave the board on its old queue forever.
    if (_olderInARow >= goneBackAnswers && now - *_olderSince >= _goneBackAfter)
        return shown(version, {Verdict::Kind::showGoneBack,
                               "queue service went back to an older version (" + numbers + ") and stayed there; "
                               "showing its queue"});
    return {Verdict::Kind::older, ignoredPrefix + ("older than shown (version " + numbers + ")")};
}

AnswerOrder::Verdict AnswerOrder::shown(Version version, Verdict verdict)
{
    _shown = version;
    _olderSince.reset();
    _olderInARow = 0;
    return verdict;
}

}  // namespace queue
