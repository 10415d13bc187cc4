#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace queue {

// Decides whether a usable answer may replace the queue on screen, so that one overtaken on its
// way never puts back an older queue. With a "version" in the documents the higher one wins,
// whatever the order of arrival. Without one, polls go one at a time and a poll asked before
// the last live update shown is dropped. Times come from the caller: nothing here waits.
class AnswerOrder {
public:
    using Clock = std::chrono::steady_clock;
    using Version = std::optional<std::uint64_t>;

    // A service whose version went back for good (a restored backup, a reset database) is
    // believed once this many answers in a row, over at least `goneBackAfter`, were all older.
    // The span is judged with this much of it to spare: the poll timer may fire a little early,
    // and three answers over two periods must do.
    static constexpr int goneBackAnswers = 3;
    static constexpr int goneBackMarginPercent = 5;

    // What a poll carries from its request to its answer.
    struct Poll {
        std::uint64_t liveUpdatesShown = 0;
    };

    struct Verdict {
        enum class Kind {
            show,          // newer, as new, or no way to tell
            showGoneBack,  // older, but for long enough to be the service's present
            older,         // older than shown: changes nothing, and counts as a failed attempt
            overtaken,     // asked before the last live update shown: changes nothing
        };
        Kind kind = Kind::show;
        std::string logLine;  // empty for a plain show

        bool shows() const { return kind == Kind::show || kind == Kind::showGoneBack; }
    };

    explicit AnswerOrder(Clock::duration goneBackAfter)
        : _goneBackAfter(goneBackAfter - goneBackAfter * goneBackMarginPercent / 100)
    {
    }

    // False while a poll is under way and the queue shown has no version: the answers of two
    // polls could then not be told apart by age.
    bool maySendPoll() const { return _pollsUnderWay == 0 || _shown.has_value(); }

    // Each poll sent ends in exactly one of pollAnswered and pollFailed.
    Poll pollSent();
    Verdict pollAnswered(const Poll& poll, Version version, Clock::time_point now);
    void pollFailed();

    Verdict liveUpdate(Version version, Clock::time_point now);

private:
    void endPoll();
    // The verdict on a versioned answer; `ignoredPrefix` starts its line when ignored.
    Verdict judgeVersion(std::uint64_t version, Clock::time_point now, const char* ignoredPrefix);
    // Takes `version` as the one on screen; returns `verdict`.
    Verdict shown(Version version, Verdict verdict);

    const Clock::duration _goneBackAfter;
    int _pollsUnderWay = 0;
    std::uint64_t _liveUpdatesShown = 0;
    // The version of the queue on screen; none before the first answer or when it had none.
    Version _shown;
    // The run of older answers since the last one shown.
    std::optional<Clock::time_point> _olderSince;
    int _olderInARow = 0;
};

}  // namespace queue
