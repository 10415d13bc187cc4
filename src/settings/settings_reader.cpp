/*
 * Builds the board's settings in layers: the defaults, then the config file, then the command
 * line, each overwriting the one before. One table drives it all: each row pairs an option's name
 * and help with a function that judges a text value and stores it, so the file, the arguments and
 * storeOption refuse a value in the same words. The first refusal stops the reading and becomes an
 * exit with status 2. Help and version answer before the config file is opened, so a broken file
 * cannot block them.
 */
#include "settings/settings_reader.h"

#include "project_version.h"
#include "settings/option_rules.h"
#include "sound/sound_loader.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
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
    // Empty marks a flag: the parser then takes no value for it, and its presence on the command
    // line stores "true".
    QString valueName;
    QString help;
    // Must leave the settings untouched when it refuses, which storeOption promises to its
    // callers.
    Store store;
};

// Checked before the file is read into memory; a file of exactly 65536 bytes still passes.
constexpr qint64 maxConfigBytes = qint64{64} * 1024;

QString quoted(const QString& value)
{
    return QString::fromStdString(board_options::quoted(value.toStdString()));
}

// Takes the place of a shared rule for the address. The scheme test also refuses an address typed
// without one: in localhost:8080 the part before the colon is read as the scheme. `into` changes
// only after every test has passed.
std::optional<QString> storeUrl(const QString& value, QUrl& into)
{
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return QStringLiteral("expected an http:// or https:// address with a host, got %1").arg(quoted(value));
    into = url;
    return std::nullopt;
}

// Judged by the rule the queue service shares, then stored by `set`.
template <typename Set>
Store ruled(std::string_view name, Set set)
{
    // Looked up once, while the table is built, and the pointer is kept in the returned function,
    // so the rule must outlive the table. The assertion is gone from release builds: a name given
    // here needs a rule, and one whose `problem` is not null.
    const board_options::OptionRule* rule = board_options::findOptionRule(name);
    Q_ASSERT(rule);
    return [rule, set](const QString& value, BoardSettings& settings) -> std::optional<QString> {
        // Judging comes before `set`, so the setters in the table can convert without checking and
        // a refused value changes nothing.
        if (const auto why = rule->problem(value.toStdString()))
            return QString::fromStdString(*why);
        set(value, settings);
        return std::nullopt;
    };
}

// Text that is no whole number would give 0, so this relies on the rule having passed the value
// first. "10" becomes 10000 ms.
std::chrono::milliseconds seconds(const QString& value)
{
    return std::chrono::seconds(value.toInt());
}

// Only the exact lower-case word is true and any other text is false, so the rule has to judge the
// value beforehand.
bool flag(const QString& value)
{
    return value == u"true";
}

// Every option the board takes; adding one is adding a row here.
const std::vector<OptionSpec>& optionTable()
{
    // Built on the first call and never changed, so the pointers findOption hands out stay valid.
    // The row order is also the order in which command line values are stored.
    static const std::vector<OptionSpec> table{
        {"url", "URL", "Address of the queue, http or https (default http://127.0.0.1:8080/api/v1/queue).",
         [](const QString& value, BoardSettings& settings) { return storeUrl(value, settings.polling.queueUrl); }},
        {"period", "SECONDS", "Time between polls, 1 to 3600 (default 10).",
         ruled("period", [](const QString& value, BoardSettings& s) { s.polling.period = seconds(value); })},
        {"stale-after", "SECONDS",
         "Show the stale sign after this long without a usable answer, 0 never, up to 86400 (default 30).",
         ruled("stale-after", [](const QString& value, BoardSettings& s) { s.staleAfter = seconds(value); })},
        {"highlight-ready", "SECONDS", "Highlight newly ready orders this long, 0 never, up to 3600 (default 0).",
         ruled("highlight-ready", [](const QString& value, BoardSettings& s) { s.highlightReady = seconds(value); })},
        {"chime", {}, "Chime when an order becomes ready.",
         ruled("chime", [](const QString& value, BoardSettings& s) { s.chime = flag(value); })},
        {"preparing-label", "TEXT", "Label of the left panel (default Tayyorlanmoqda).",
         ruled("preparing-label", [](const QString& value, BoardSettings& s) { s.preparingLabel = value; })},
        {"ready-label", "TEXT", "Label of the right panel (default Tayyor).",
         ruled("ready-label", [](const QString& value, BoardSettings& s) { s.readyLabel = value; })},
        {"preparing-color", "#RRGGBB", "Colour of the left panel (default #FFC107, amber).",
         ruled("preparing-color",
               [](const QString& value, BoardSettings& s) { s.preparingColor = QColor::fromString(value); })},
        {"ready-color", "#RRGGBB", "Colour of the right panel (default #4CAF50, green).",
         ruled("ready-color", [](const QString& value, BoardSettings& s) { s.readyColor = QColor::fromString(value); })},
        {"scale", "FACTOR",
         "Multiply every size of the board, 0.5 to 4, or auto: the screen's height against 720 px (default 1).",
         ruled("scale", [](const QString& value, BoardSettings& s) {
             // Both fields are written each time, so that a later layer fully replaces an earlier
             // one: scale=auto in the file and then --scale 2 leaves scaleByScreen false and scale
             // 2.
             s.scaleByScreen = value.toStdString() == board_options::autoFactor;
             s.scale = s.scaleByScreen ? 1 : value.toDouble();
         })},
        {"page-seconds", "SECONDS",
         "Time each page stays up when a list does not fit its panel, 2 to 60 (default 8).",
         ruled("page-seconds", [](const QString& value, BoardSettings& s) { s.pageTurn = seconds(value); })},
        {"full-screen", {}, "Start in full screen.",
         ruled("full-screen", [](const QString& value, BoardSettings& s) { s.fullScreen = flag(value); })},
        {"live", {}, "Also follow the queue service's event stream between polls.",
         ruled("live", [](const QString& value, BoardSettings& s) { s.live = flag(value); })},
        {"announce", {}, "Say each newly ready order aloud.",
         ruled("announce", [](const QString& value, BoardSettings& s) { s.announce.enabled = flag(value); })},
        {"announce-text", "TEXT", "What is said, {number} standing for the order (default \"Buyurtma {number} tayyor\").",
         ruled("announce-text", [](const QString& value, BoardSettings& s) { s.announce.phrase = value; })},
        {"voice", "NAME", "espeak-ng voice of the announcements, such as uz or en (default uz).",
         ruled("voice", [](const QString& value, BoardSettings& s) { s.announce.voice = value; })},
        {"settings-from-service", {},
         "Take the display settings the staff page keeps in the queue service, within a second of a change; "
         "the command line still wins over them.",
         ruled("settings-from-service", [](const QString& value, BoardSettings& s) { s.fromService = flag(value); })},
        {"show-wait", {}, "Show the service's wait estimate after the preparing label, as ~5-8 minutes.",
         ruled("show-wait", [](const QString& value, BoardSettings& s) { s.showWait = flag(value); })},
        {"minutes-label", "TEXT", "Word after the minutes of the wait estimate (default daq).",
         ruled("minutes-label", [](const QString& value, BoardSettings& s) { s.minutesLabel = value; })},
    };
    return table;
}

// Exact match, capitals included; null when no row has the name.
const OptionSpec* findOption(const QString& name)
{
    const auto& table = optionTable();
    const auto found = std::find_if(table.begin(), table.end(), [&](const OptionSpec& option) { return option.name == name; });
    return found == table.end() ? nullptr : &*found;
}

// The argument that named `option`, dashes and all, as the operator typed it.
QString asGiven(const QStringList& arguments, const QString& option)
{
    // Skips the program name, then compares what stands before the "=" without its one or two
    // dashes: for the unknown option platform, the argument -platform=x gives back -platform.
    for (const QString& argument : arguments.sliced(1)) {
        const QString name = argument.section(u'=', 0, 0);
        if (name.startsWith(u'-') && QStringView(name).sliced(name.startsWith(QStringLiteral("--")) ? 2 : 1) == option)
            return quoted(name);
    }
    // No argument matched, so the bare name is quoted without dashes.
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
    // A key under a section arrives as section/key, while its line holds only the last part.
    const QString name = key.section(u'/', -1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The second test is needed because section() returns the whole line when there is no "=",
        // so a bare word equal to the name would match too.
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

// Blank lines, lines starting with ";" and lines with an "=" pass; the first other line is the
// answer, counted from 1. The lines "chime=true", "" and "scale" give 3.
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

// Stores key by key, so a fault in a later key leaves the earlier ones stored. The caller must
// drop `settings` when this returns a reason, as readBoardSettings does.
std::optional<QString> readConfigFile(const QString& path, BoardSettings& settings)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QFile file(path);
    // A directory of that name exists but is no file, so it is reported rather than passed over
    // like a missing one.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": cannot be read");
    if (file.size() > maxConfigBytes)
        return path + QStringLiteral(": larger than %1 bytes").arg(maxConfigBytes);
    // These lines serve only the header check and the line numbers; the values come from
    // QSettings, which reads the file itself. A carriage return left by the split goes when a line
    // is trimmed.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');

    // Has to come before the keys are read, since [General] leaves no trace in them. The line
    // number counts from 1, hence the -1 for the index.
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
        // The key can be printed unquoted here, as it has already matched a name in the table.
        if (const auto why = option->store(value.toString(), settings))
            return where + QStringLiteral(": ") + key + QStringLiteral(": ") + *why;
    }
    return std::nullopt;
}

}  // namespace

// Nothing is printed here: every early end is returned as a SettingsExit for the caller to print.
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
    // A flag is registered without a value, so --chime=true is a parse error and the command line
    // can only turn a flag on; turning one off takes name=false in the file.
    for (const OptionSpec& option : optionTable()) {
        parser.addOption(option.valueName.isEmpty() ? QCommandLineOption(option.name, option.help)
                                                  : QCommandLineOption(option.name, option.help, option.valueName));
    }

    // parse() rather than process(), which would print and end the program itself and needs a
    // QCoreApplication. Unknown names are handled first to show them as typed; other faults, such
    // as a missing value, keep Qt's text.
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

    // The file goes in before the arguments, and that order alone makes the command line win:
    // period=20 in the file with --period 5 ends as 5000 ms.
    BoardSettings settings;
    if (const auto why = readConfigFile(configFile, settings))
        return failure(*why);
    for (const OptionSpec& option : optionTable()) {
        if (!parser.isSet(option.name))
            continue;
        // For an option given twice, value() returns the last one.
        const QString value = option.valueName.isEmpty() ? QStringLiteral("true") : parser.value(option.name);
        if (const auto why = option.store(value, settings))
            return failure(QStringLiteral("--") + option.name + QStringLiteral(": ") + *why);
        // Noted only once the value is stored. storeOption does not consult this list, so a caller
        // applying later values must check it to keep the command line's choice.
        settings.fromCommandLine << option.name;
    }
    // Asks the speech engine, so only for a board that speaks.
    if (settings.announce.enabled) {
        // Runs after both layers, so it judges the voice that will really be used, wherever it was
        // set.
        if (const auto why = voiceProblem(settings.announce.voice))
            return failure(*why);
    }
    // Comes last, so that "good" covers the arguments, the file and the voice.
    if (parser.isSet(checkConfig))
        return SettingsExit{0, QStringLiteral("order-board: the settings are good\n")};
    return settings;
}

// Looks only at this one option: it neither adds to fromCommandLine nor asks the speech engine
// about a new voice.
std::optional<QString> storeOption(const QString& name, const QString& value, BoardSettings& settings)
{
    const OptionSpec* option = findOption(name);
    if (!option)
        return QStringLiteral("unknown setting %1").arg(quoted(name));
    return option->store(value, settings);
}

// Only puts the path together and creates nothing. The generic location does not depend on an
// application name, so this works before a QCoreApplication exists.
QString boardConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/order-board/order-board.conf");
}
