#pragma once

#include "queue/queue_document.h"

#include <QString>

#include <variant>

// Why a poll brought no queue the board can show.
struct PollFailure {
    enum class Kind {
        unreachable,  // no answer, or not a status-200 one
        badAnswer,    // a status-200 answer whose document cannot be used
    };
    Kind kind;
    QString reason;  // in an operator's words, one line

    // The log line that says so.
    QString logLine() const
    {
        return (kind == Kind::unreachable ? QStringLiteral("queue service unreachable: ")
                                          : QStringLiteral("queue answer ignored: "))
               + reason;
    }
};

using PollOutcome = std::variant<queue::QueueLists, PollFailure>;
