#pragma once

#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;

// Where and how often the board asks for the queue. The operator sets the address and the
// period; tests point it at their own server and shorten the times.
struct PollSettings {
    QUrl queueUrl{QStringLiteral("http://127.0.0.1:8080/api/v1/queue")};
    std::chrono::milliseconds period = 10s;
    // A hung service must not pile up requests and sockets without end.
    std::chrono::milliseconds answerTimeout = 30s;
    // Far above any real queue; keeps a runaway answer from eating memory and the UI thread.
    qint64 maxAnswerBytes = qint64{8} * 1024 * 1024;
};
