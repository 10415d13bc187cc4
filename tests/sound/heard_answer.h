#pragma once

#include "fake_window_shell.h"
#include "null_sink_sound_server.h"
#include "page/main_page.h"
#include "scripted_http_server.h"

#include <QTest>

#include <chrono>
#include <optional>

Q_DECLARE_METATYPE(std::optional<QStringList>)

// A ready list the board showed before the answer, in a table of cases.
inline std::optional<QStringList> after(const QStringList& earlier)
{
    return earlier;
}

// A board with `settings` polls a real local server every 100 ms, which serves `before` as the
// ready list (when given) and then `answer`. `heard` is what played from when the answer was
// served until `listen` after the board showed it. Failures are the calling test's.
inline void hearAnswer(NullSinkSoundServer& sound, BoardSettings settings, const std::optional<QStringList>& before,
                       const QStringList& answer, std::chrono::milliseconds listen, RecordedSound& heard)
{
    QStringList ready = before.value_or(answer);
    ScriptedHttpServer server([&](const QByteArray&) {
        return CannedReply{httpResponse(200, R"({"wait": ["1"], "done": [")" + ready.join(R"(", ")").toUtf8() + R"("]})")};
    });
    settings.polling.queueUrl = server.url();
    settings.polling.period = std::chrono::milliseconds(100);
    FakeWindowShell shell;
    auto from = sound.mark();
    MainPage page(shell, settings);
    QTRY_COMPARE(page.closedOrders(), ready);
    if (before) {
        // Polls go on with the same answer, quietly, until the next one is served.
        QTest::qWait(300);
        from = sound.mark();
        ready = answer;
        QTRY_COMPARE(page.closedOrders(), answer);
    }
    QTest::qWait(int(listen.count()));
    heard = sound.since(from);
}
