#include "settings/settings_reader.h"

#include "project_version.h"
#include "speech/espeak_engine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Stores one value in the settings; answers why the value is refused, or nothing.
using Store = std::function<std::optional<QString>(const QString& value, BoardSettings& settings)>;

// One option: on the command line as --name, in the config file as name=. A flag has no
// value name; the file spells it name=true or name=false.
struct OptionSpec {
    QString name;
    QString valueName;
    QString help;
    Store store;
};

constexpr int maxLabelLength = 60;
constexpr int maxPhraseLength = 200;
constexpr int maxVoiceLength = 40;
constexpr qint64 maxConfigBytes = qint64{64} * 1024;

// A value as a one-line diagnostic may quote it: short, and no control characters.
QString quoted(const QString& value)
{
    constexpr int cap = 40;
    QString shown = value.left(cap);
    std::replace_if(shown.begin(), shown.end(), [](QChar c) { return c.category() == QChar::Other_Control; }, u'?');
    return u'"' + shown + (value.size() > cap ? QStringLiteral("...\"") : QStringLiteral("\""));
}

std::optional<QString> storeSeconds(const QString& value, int lowest, int highest, std::chrono::milliseconds& into)
{
    bool ok = false;
    const int seconds = value.toInt(&ok);
    if (!ok || seconds < lowest || seconds > highest)
        return QStringLiteral("expected whole seconds from %1 to %2, got %3").arg(lowest).arg(highest).arg(quoted(value));
    into = std::chrono::seconds(seconds);
    return std::nullopt;
}

std::optional<QString> storeUrl(const QString& value, QUrl& into)
{
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return QStringLiteral("expected an http:// or https:// address with a host, got %1").arg(quoted(value));
    into = url;
    return std::nullopt;
}

// Some text, on one line, with no control characters.
bool isOneLine(const QString& value)
{
    const bool control = std::any_of(value.begin(), value.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    return !value.trimmed().isEmpty() && !control;
}

std::optional<QString> storeLabel(const QString& value, QString& into)
{
    if (value.size() > maxLabelLength || !isOneLine(value))
        return QStringLiteral("expected 1 to %1 characters on one line, got %2").arg(maxLabelLength).arg(quoted(value));
    into = value;
    return std::nullopt;
}

std::optional<QString> storeScale(const QString& value, double& into)
{
    constexpr double lowest = 0.5;
    constexpr double highest = 4;
    bool ok = false;
    const double factor = value.toDouble(&ok);
    // Written so that a NaN fails it too.
    if (!ok || !(factor >= lowest && factor <= highest))
        return QStringLiteral("expected a factor from %1 to %2, got %3").arg(lowest).arg(highest).arg(quoted(value));
    into = factor;
    return std::nullopt;
}

std::optional<QString> storeColor(const QString& value, QColor& into)
{
    // Only the one spelling, so a colour name or an alpha channel cannot slip in unnoticed.
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!rgb.match(value).hasMatch())
        return QStringLiteral("expected #RRGGBB, got %1").arg(quoted(value));
    into = QColor::fromString(value);
    return std::nullopt;
}

std::optional<QString> storePhrase(const QString& value, QString& into)
{
    if (!value.contains(QStringLiteral("{number}")) || value.size() > maxPhraseLength || !isOneLine(value))
        return QStringLiteral("expected up to %1 characters on one line with {number} in them, got %2")
            .arg(maxPhraseLength)
            .arg(quoted(value));
    into = value;
    return std::nullopt;
}

// A voice's name, as espeak-ng --voices lists it; never a path to a file.
std::optional<QString> storeVoice(const QString& value, QString& into)
{
    const bool plain = std::all_of(value.begin(), value.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || QStringView(u" +-_()").contains(c);
    });
    if (value.trimmed().isEmpty() || value.size() > maxVoiceLength || !plain)
        return QStringLiteral("expected a voice name such as uz or en-us, got %1").arg(quoted(value));
    into = value;
    return std::nullopt;
}

std::optional<QString> storeFlag(const QString& value, bool& into)
{
    if (value != u"true" && value != u"false")
        return QStringLiteral("expected true or false, got %1").arg(quoted(value));
    into = value == u"true";
    return std::nullopt;
}

// Every option the board takes; adding one is adding a row here.
const std::vector<OptionSpec>& optionTable()
{
    static const std::vector<OptionSpec> table{
        {"url", "URL", "Address of the queue, http or https (default http://127.0.0.1:8080/api/v1/queue).",
         [](const QString& value, BoardSettings& settings) { return storeUrl(value, settings.polling.queueUrl); }},
        {"period", "SECONDS", "Time between polls, 1 to 3600 (default 10).",
         [](const QString& value, BoardSettings& settings) {
             return storeSeconds(value, 1, 3600, settings.polling.period);
         }},
        {"stale-after", "SECONDS",
         "Show the stale sign after this long without a usable answer, 0 never, up to 86400 (default 30).",
         [](const QString& value, BoardSettings& settings) {
             return storeSeconds(value, 0, 86400, settings.staleAfter);
         }},
        {"highlight-ready", "SECONDS", "Highlight newly ready orders this long, 0 never, up to 3600 (default 0).",
         [](const QString& value, BoardSettings& settings) {
             return storeSeconds(value, 0, 3600, settings.highlightReady);
         }},
        {"chime", {}, "Chime when an order becomes ready.",
         [](const QString& value, BoardSettings& settings) { return storeFlag(value, settings.chime); }},
        {"preparing-label", "TEXT", "Label of the left panel (default Tayyorlanmoqda).",
         [](const QString& value, BoardSettings& settings) { return storeLabel(value, settings.preparingLabel); }},
        {"ready-label", "TEXT", "Label of the right panel (default Tayyor).",
         [](const QString& value, BoardSettings& settings) { return storeLabel(value, settings.readyLabel); }},
        {"preparing-color", "#RRGGBB", "Colour of the left panel (default #FFC107, amber).",
         [](const QString& value, BoardSettings& settings) { return storeColor(value, settings.preparingColor); }},
        {"ready-color", "#RRGGBB", "Colour of the right panel (default #4CAF50, green).",
         [](const QString& value, BoardSettings& settings) { return storeColor(value, settings.readyColor); }},
        {"scale", "FACTOR", "Multiply every size of the board, 0.5 to 4 (default 1).",
         [](const QString& value, BoardSettings& settings) { return storeScale(value, settings.scale); }},
        {"page-seconds", "SECONDS",
         "Time each page stays up when a list does not fit its panel, 2 to 60 (default 8).",
         [](const QString& value, BoardSettings& settings) { return storeSeconds(value, 2, 60, settings.pageTurn); }},
        {"full-screen", {}, "Start in full screen.",
         [](const QString& value, BoardSettings& settings) { return storeFlag(value, settings.fullScreen); }},
        {"live", {}, "Also follow the queue service's event stream between polls.",
         [](const QString& value, BoardSettings& settings) { return storeFlag(value, settings.live); }},
        {"announce", {}, "Say each newly ready order aloud.",
         [](const QString& value, BoardSettings& settings) { return storeFlag(value, settings.announce.enabled); }},
        {"announce-text", "TEXT", "What is said, {number} standing for the order (default \"Buyurtma {number} tayyor\").",
         [](const QString& value, BoardSettings& settings) { return storePhrase(value, settings.announce.phrase); }},
        {"voice", "NAME", "espeak-ng voice of the announcements, such as uz or en (default uz).",
         [](const QString& value, BoardSettings& settings) { return storeVoice(value, settings.announce.voice); }},
    };
    return table;
}

const OptionSpec* findOption(const QString& name)
{
    const auto& table = optionTable();
    const auto found = std::find_if(table.begin(), table.end(), [&](const OptionSpec& option) { return option.name == name; });
    return found == table.end() ? nullptr : &*found;
}

// The argument that named `option`, dashes and all, as the operator typed it.
QString asGiven(const QStringList& arguments, const QString& option)
{
    for (const QString& argument : arguments.sliced(1)) {
        const QString name = argument.section(u'=', 0, 0);
        if (name.startsWith(u'-') && QStringView(name).sliced(name.startsWith(QStringLiteral("--")) ? 2 : 1) == option)
            return quoted(name);
    }
    return quoted(option);
}

SettingsExit failure(const QString& why)
{
    return {2, QStringLiteral("order-board: ") + why};
}

// QSettings says neither where a fault is nor on which line a key stands; these find the
// line for the diagnostic. 0 when not found.
int lineOfKey(const QStringList& lines, const QString& key)
{
    const QString name = key.section(u'/', -1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].section(u'=', 0, 0).trimmed() == name && lines[i].contains(u'='))
            return int(i + 1);
    }
    return 0;
}

// QSettings takes [General] quietly and files anything under another header as section/key;
// the board's file has no sections, so a header is a mistake worth a line.
int firstSectionHeader(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().startsWith(u'['))
            return int(i + 1);
    }
    return 0;
}

int firstMalformedLine(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (!line.isEmpty() && !line.startsWith(u';') && !line.contains(u'='))
            return int(i + 1);
    }
    return 0;
}

QString place(const QString& path, int line)
{
    return line > 0 ? QStringLiteral("%1:%2").arg(path).arg(line) : path;
}

std::optional<QString> readConfigFile(const QString& path, BoardSettings& settings)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": cannot be read");
    if (file.size() > maxConfigBytes)
        return path + QStringLiteral(": larger than %1 bytes").arg(maxConfigBytes);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');

    if (const int header = firstSectionHeader(lines)) {
        return place(path, header) + QStringLiteral(": section header %1: the file has no sections, only name=value lines")
                                         .arg(quoted(lines[header - 1].trimmed()));
    }

    const QSettings ini(path, QSettings::IniFormat);
    // QSettings reads on first use, and only then knows its status.
    const QStringList keys = ini.allKeys();
    if (ini.status() == QSettings::AccessError)
        return path + QStringLiteral(": cannot be read");
    if (ini.status() == QSettings::FormatError)
        return place(path, firstMalformedLine(lines)) + QStringLiteral(": not a name=value line");
    for (const QString& key : keys) {
        const QString where = place(path, lineOfKey(lines, key));
        const OptionSpec* option = findOption(key);
        if (!option)
            return where + QStringLiteral(": unknown setting %1").arg(quoted(key));
        const QVariant value = ini.value(key);
        // QSettings reads an unquoted comma as a list.
        if (value.typeId() != QMetaType::QString)
            return where + QStringLiteral(": %1: expected one value; put it in double quotes").arg(key);
        if (const auto why = option->store(value.toString(), settings))
            return where + QStringLiteral(": ") + key + QStringLiteral(": ") + *why;
    }
    return std::nullopt;
}

}  // namespace

SettingsOutcome readBoardSettings(const QStringList& arguments, const QString& configFile)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the orders being prepared and the ready ones, from the queue service.\n"
                       "Every option can also be set in %1, one name=value a line\n"
                       "(flags as name=true); the command line wins over the file.")
            .arg(configFile));
    // Not addHelpOption(): its --help-all promises Qt's own options, which are not taken.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    // So that Qt's -platform is refused by its name rather than as eight single letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A session that starts the board where its exit status is lost (a kiosk compositor)
    // checks first, so that a bad setting is reported and not started again and again.
    const QCommandLineOption checkConfig(QStringLiteral("check-config"),
                                         QStringLiteral("Check the options and the config file, then exit: 0 when "
                                                        "they are good, 2 with the reason when not."));
    parser.addOption(checkConfig);
    for (const OptionSpec& option : optionTable()) {
        parser.addOption(option.valueName.isEmpty() ? QCommandLineOption(option.name, option.help)
                                                  : QCommandLineOption(option.name, option.help, option.valueName));
    }

    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return failure(QStringLiteral("unknown option %1; see order-board --help")
                               .arg(asGiven(arguments, parser.unknownOptionNames().first())));
        return failure(parser.errorText());
    }
    if (parser.isSet(help)) {
        // Without a QCoreApplication the parser knows no program name.
        return SettingsExit{0, parser.helpText().replace(QStringLiteral("<executable_name>"), "order-board")};
    }
    if (parser.isSet(version))
        return SettingsExit{0, QStringLiteral("order-board %1\n").arg(order_board::kProjectVersion)};
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument %1").arg(quoted(parser.positionalArguments().first())));

    BoardSettings settings;
    if (const auto why = readConfigFile(configFile, settings))
        return failure(*why);
    for (const OptionSpec& option : optionTable()) {
        if (!parser.isSet(option.name))
            continue;
        const QString value = option.valueName.isEmpty() ? QStringLiteral("true") : parser.value(option.name);
        if (const auto why = option.store(value, settings))
            return failure(QStringLiteral("--") + option.name + QStringLiteral(": ") + *why);
    }
    // Asks the speech engine, so only for a board that speaks.
    if (settings.announce.enabled) {
        if (const auto why = voiceProblem(settings.announce.voice))
            return failure(*why);
    }
    if (parser.isSet(checkConfig))
        return SettingsExit{0, QStringLiteral("order-board: the settings are good\n")};
    return settings;
}

QString boardConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/order-board/order-board.conf");
}
