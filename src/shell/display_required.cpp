/*
 * Decides from the environment whether a display can be expected, and turns Qt's abort at start-up
 * into one printed line. While the guard object lives, its message handler queues log messages in
 * a shared list; the destructor puts the previous handler back and replays them in order.
 */
#include "shell/display_required.h"

#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* displayVariables[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};

const QString howToGiveOne = QStringLiteral(
    "set DISPLAY (X11, e.g. :0) or WAYLAND_DISPLAY (Wayland), or choose Qt's platform with QT_QPA_PLATFORM");

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QList<HeldMessage>* held = nullptr;
QtMessageHandler passOn = nullptr;

void holdOrExit(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt aborts once a handler returns from a fatal message, so the program ends here. _Exit runs
    // no exit handlers and may leave stdio unflushed, hence the flush before it.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(unusableDisplay()));
        std::fflush(stderr);
        std::_Exit(2);
    }
    held->append({type, context.category, text});
}

}  // namespace

std::optional<QString> missingDisplay()
{
    for (const char* name : displayVariables) {
        // A variable set to nothing counts as unset.
        if (!qEnvironmentVariableIsEmpty(name))
            return std::nullopt;
    }
    return QStringLiteral("order-board: no display found: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset; ") +
           howToGiveOne;
}

QString unusableDisplay()
{
    QStringList tried;
    for (const char* name : displayVariables) {
        if (!qEnvironmentVariableIsEmpty(name))
            tried << QStringLiteral("%1=%2").arg(QLatin1StringView(name), qEnvironmentVariable(name));
    }
    return QStringLiteral("order-board: no display found at %1; ").arg(tried.join(QStringLiteral(", "))) + howToGiveOne;
}

ExitWithoutDisplay::ExitWithoutDisplay()
{
    held = new QList<HeldMessage>;
    passOn = qInstallMessageHandler(holdOrExit);
}

ExitWithoutDisplay::~ExitWithoutDisplay()
{
    // Comes before the list is deleted, since holdOrExit appends through held.
    qInstallMessageHandler(passOn);
    for (const HeldMessage& message : std::as_const(*held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        passOn(message.type, context, message.text);
    }
    delete std::exchange(held, nullptr);
}
