/*
 * Checks how the board's settings are read from a command line and a config file, and what the
 * program answers when they are bad. Two table-driven tests call readBoardSettings directly: one
 * turns the result into name and value text and compares it with the defaults plus the row's
 * changes, the other expects a one-line diagnostic and status 2. A third starts the built program
 * as a separate process with no display variables of its own and matches its exit code and output.
 * Rows share no state, since the config file or config folder lives in a temporary directory made
 * anew for the row.
 */
#include "settings/settings_reader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Fields = QMap<QString, QString>;

// The settings as name=value, in the names the operator uses.
Fields fieldsOf(const BoardSettings& settings)
{
    // The cast drops fractions: 1500 ms would show as "1", so these comparisons can't see a
    // difference of less than a second.
    const auto seconds = [](std::chrono::milliseconds time) {
        return QString::number(std::chrono::duration_cast<std::chrono::seconds>(time).count());
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // QCOMPARE later compares whole maps, so a setting added here needs its default in
    // defaultsWith too, or the rows of goodSettings fail. Colours are written with alpha first,
    // which turns an opaque #b58900 into "#ffb58900". When the scale follows the screen, the
    // numeric scale is left out and goes unchecked.
    return {
        {"url", settings.polling.queueUrl.toString()},
        {"period", seconds(settings.polling.period)},
        {"stale-after", seconds(settings.staleAfter)},
        {"highlight-ready", seconds(settings.highlightReady)},
        {"chime", flag(settings.chime)},
        {"preparing-label", settings.preparingLabel},
        {"ready-label", settings.readyLabel},
        {"preparing-color", settings.preparingColor.name(QColor::HexArgb)},
        {"ready-color", settings.readyColor.name(QColor::HexArgb)},
        {"scale", settings.scaleByScreen ? QStringLiteral("auto") : QString::number(settings.scale)},
        {"page-seconds", seconds(settings.pageTurn)},
        {"full-screen", flag(settings.fullScreen)},
        {"live", flag(settings.live)},
        {"announce", flag(settings.announce.enabled)},
        {"announce-text", settings.announce.phrase},
        {"voice", settings.announce.voice},
    };
}

// Builds the complete expected result, so a row names just what differs from the defaults and
// still proves that the other settings stayed as they were.
Fields defaultsWith(const Fields& changes)
{
    // The defaults are spelled out rather than taken from a fresh BoardSettings, so changing one
    // in the program fails here until this list is changed as well.
    Fields fields{
        {"url", "http://127.0.0.1:8080/api/v1/queue"},
        {"period", "10"},
        {"stale-after", "30"},
        {"highlight-ready", "0"},
        {"chime", "false"},
        {"preparing-label", "Tayyorlanmoqda"},
        {"ready-label", "Tayyor"},
        {"preparing-color", "#ffffc107"},
        {"ready-color", "#ff4caf50"},
        {"scale", "1"},
        {"page-seconds", "8"},
        {"full-screen", "false"},
        {"live", "false"},
        {"announce", "false"},
        {"announce-text", "Buyurtma {number} tayyor"},
        {"voice", "uz"},
    };
    // Inserting a map replaces the values of keys already there. A misspelled key in a row would
    // be added as a seventeenth entry, and the comparison would then fail.
    fields.insert(changes);
    return fields;
}

// A config "file" that is a folder: there, but not readable as a file even for root.
const QByteArray folderInstead = "<folder>";

// The config file of one row: none for a null text.
QString writeConfig(const QTemporaryDir& home, const QByteArray& text)
{
    // The path is returned whether or not something is created there, so a row without a file
    // hands the reader a path to nothing.
    const QString path = home.filePath("order-board.conf");
    // This marker is compared before the text is used, so it is never written as file content.
    if (text == folderInstead) {
        QDir(home.path()).mkdir("order-board.conf");
    } else if (!text.isNull()) {
        // Null and empty differ here: QByteArray() creates no file, while QByteArray("") creates
        // one of zero bytes. The rows "neither" and "empty file" depend on it.
        QFile file(path);
        // A short write counts as a failure too. Going on without the full file could let a row
        // pass for the wrong reason, so the whole run stops. The buffered bytes reach the file
        // when `file` is destroyed at the end of this block, before the path is returned.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

}  // namespace

// Qt Test pairs a slot with the one of the same name ending in _data: that one fills the table,
// then the test runs once per row. Renaming one of a pair without the other breaks the link.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Rows that must be accepted. The arguments leave out the program name, which goodSettings
    // puts in front.
    void goodSettings_data()
    {
        // Column names and types must match the QFETCH lines of the test; a mismatch shows up when
        // the test runs, not when it compiles.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<Fields>("expected");

        QTest::newRow("neither") << QStringList{} << QByteArray() << defaultsWith({});
        // Also covers accepted limits: 3600 for the period, 60 for page-seconds and 0 for
        // stale-after, where badSettings refuses 3601, 61 and -1. A comma in a label needs no
        // quotes on the command line, unlike in the file.
        QTest::newRow("every option on the command line")
            << QStringList{"--url", "https://kitchen.example:9000/q", "--period", "3600", "--stale-after", "0",
                           "--highlight-ready", "5", "--chime", "--preparing-label", "Preparing",
                           "--ready-label", "Ready, come in", "--preparing-color", "#b58900", "--ready-color",
                           "#2E7D32", "--scale", "2.5", "--page-seconds", "60", "--full-screen", "--live",
                           "--announce", "--announce-text", "Order {number}, please", "--voice", "en-us"}
            << QByteArray()
            << defaultsWith({{"url", "https://kitchen.example:9000/q"}, {"period", "3600"}, {"stale-after", "0"},
                             {"highlight-ready", "5"}, {"chime", "true"}, {"preparing-label", "Preparing"},
                             {"ready-label", "Ready, come in"}, {"preparing-color", "#ffb58900"},
                             {"ready-color", "#ff2e7d32"}, {"scale", "2.5"}, {"page-seconds", "60"},
                             {"full-screen", "true"}, {"live", "true"}, {"announce", "true"},
                             {"announce-text", "Order {number}, please"}, {"voice", "en-us"}});
        // Takes the lower limits: period 1, scale 0.5 and page-seconds 2. It also covers a comment
        // line, spaces around the equals sign and a quoted value with a comma. live=false equals
        // the default, so the expected changes don't list it.
        QTest::newRow("every key in the file")
            << QStringList{}
            << QByteArray("; the kitchen board\nurl=http://10.0.0.5:8080/api/v1/queue\nperiod = 1\n"
                          "stale-after=45\nhighlight-ready=20\nchime=true\npreparing-label=Gotovitsya\n"
                          "ready-label=\"Tayyor, oling\"\npreparing-color=#996F00\nready-color=#1b5e20\nscale=0.5\n"
                          "page-seconds=2\nfull-screen=true\nlive=false\nannounce=true\n"
                          "announce-text=Buyurtma raqami {number}\nvoice=uz+f3\n")
            << defaultsWith({{"url", "http://10.0.0.5:8080/api/v1/queue"}, {"period", "1"}, {"stale-after", "45"},
                             {"highlight-ready", "20"}, {"chime", "true"}, {"preparing-label", "Gotovitsya"},
                             {"ready-label", "Tayyor, oling"}, {"preparing-color", "#ff996f00"},
                             {"ready-color", "#ff1b5e20"}, {"scale", "0.5"}, {"page-seconds", "2"},
                             {"full-screen", "true"}, {"announce", "true"},
                             {"announce-text", "Buyurtma raqami {number}"}, {"voice", "uz+f3"}});
        // The two sources merge setting by setting: period 7 beats the file's 5 and the chime flag
        // beats chime=false, while the url, absent from the command line, still comes from the
        // file.
        QTest::newRow("command line over file")
            << QStringList{"--period", "7", "--chime"}
            << QByteArray("period=5\nurl=http://queue.local/api/v1/queue\nchime=false\n")
            << defaultsWith({{"period", "7"}, {"url", "http://queue.local/api/v1/queue"}, {"chime", "true"}});
        QTest::newRow("empty file") << QStringList{} << QByteArray("") << defaultsWith({});
        QTest::newRow("scale auto in the file") << QStringList{} << QByteArray("scale = auto\n")
                                                << defaultsWith({{"scale", "auto"}});
        // The number must also switch off scaling by screen. If that flag stayed set from the
        // file, fieldsOf would show "auto" instead of "1.25".
        QTest::newRow("a number on the command line over auto in the file")
            << QStringList{"--scale", "1.25"} << QByteArray("scale=auto\n") << defaultsWith({{"scale", "1.25"}});
        // Only a board that speaks asks the speech engine.
        QTest::newRow("a voice not looked up without --announce") << QStringList{"--voice", "martian"} << QByteArray()
                                                                  << defaultsWith({{"voice", "martian"}});
    }

    void goodSettings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, config);
        QFETCH(Fields, expected);

        // Must outlive the read below, as its destructor deletes the directory and the config file
        // in it.
        QTemporaryDir home;
        const SettingsOutcome outcome = readBoardSettings(QStringList{"order-board"} + arguments, writeConfig(home, config));
        // Looks for an exit first, so an unexpected refusal fails with its own text. QFAIL returns
        // from the test, which keeps the std::get below from throwing.
        if (const auto* exit = std::get_if<SettingsExit>(&outcome))
            QFAIL(qPrintable(exit->text));
        QCOMPARE(fieldsOf(std::get<BoardSettings>(outcome)), expected);
    }

    // Rows that must be refused. A diagnostic may be just the start of the line, as in "--period:
    // ", where the rest of the wording is left free.
    void badSettings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("diagnostic");  // how the line starts; %file is the config file

        const QByteArray noFile;
        QTest::newRow("unknown option") << QStringList{"--colour", "red"} << noFile
                                        << "unknown option \"--colour\"; see order-board --help";
        QTest::newRow("Qt's -platform, named as given") << QStringList{"-platform", "xcb"} << noFile
                                                        << "unknown option \"-platform\"";
        QTest::newRow("unknown option with its value") << QStringList{"--colour=red"} << noFile
                                                       << "unknown option \"--colour\"";
        QTest::newRow("help on Qt's options") << QStringList{"--help-all"} << noFile << "unknown option \"--help-all\"";
        QTest::newRow("missing value") << QStringList{"--url"} << noFile << "Missing value after '--url'.";
        QTest::newRow("stray argument") << QStringList{"http://x/"} << noFile << "unexpected argument \"http://x/\"";
        // 0 and 3601 lie one step outside the accepted 1 to 3600. "ten" and "1.5" check that text
        // which isn't a whole number is refused rather than rounded or read as 0.
        QTest::newRow("period 0") << QStringList{"--period", "0"} << noFile << "--period: ";
        QTest::newRow("period ten") << QStringList{"--period", "ten"} << noFile << "--period: ";
        QTest::newRow("period over an hour") << QStringList{"--period", "3601"} << noFile << "--period: ";
        QTest::newRow("period with a fraction") << QStringList{"--period", "1.5"} << noFile << "--period: ";
        QTest::newRow("negative stale-after") << QStringList{"--stale-after", "-1"} << noFile << "--stale-after: ";
        QTest::newRow("file: URL") << QStringList{"--url", "file:///etc/passwd"} << noFile << "--url: ";
        QTest::newRow("ftp: URL") << QStringList{"--url", "ftp://127.0.0.1/queue"} << noFile << "--url: ";
        // Nothing stands between the second and third slash, so the host is empty although the
        // scheme and path are fine.
        QTest::newRow("URL without a host") << QStringList{"--url", "http:///api/v1/queue"} << noFile << "--url: ";
        QTest::newRow("not a URL") << QStringList{"--url", "127.0.0.1:8080"} << noFile << "--url: ";
        // The label is a single space, so a label that is blank counts as empty.
        QTest::newRow("empty label") << QStringList{"--ready-label", " "} << noFile << "--ready-label: ";
        QTest::newRow("label on two lines") << QStringList{"--preparing-label", "a\nb"} << noFile
                                            << "--preparing-label: ";
        // QColor itself understands names, three-digit colours and eight digits with alpha. This
        // row and the two after it fail if the reader relies on QColor alone instead of checking
        // for # and six hex digits.
        QTest::newRow("colour by name") << QStringList{"--ready-color", "green"} << noFile
                                        << "--ready-color: expected #RRGGBB, got \"green\"";
        QTest::newRow("colour in three digits") << QStringList{"--ready-color", "#4C5"} << noFile << "--ready-color: ";
        QTest::newRow("colour with alpha") << QStringList{"--preparing-color", "#80FFC107"} << noFile
                                           << "--preparing-color: ";
        QTest::newRow("colour without #") << QStringList{"--preparing-color", "FFC107"} << noFile
                                          << "--preparing-color: ";
        QTest::newRow("colour not hex") << QStringList{"--preparing-color", "#FFC10G"} << noFile
                                        << "--preparing-color: ";
        QTest::newRow("scale under half") << QStringList{"--scale", "0.49"} << noFile
                                          << "--scale: expected auto or a factor from 0.5 to 4, got \"0.49\"";
        QTest::newRow("scale over 4") << QStringList{"--scale", "4.01"} << noFile << "--scale: ";
        // NaN compares false with every number, so a check written as "below 0.5 or above 4" would
        // let it through; the range has to be tested in a way that NaN fails.
        QTest::newRow("scale not a number") << QStringList{"--scale", "nan"} << noFile << "--scale: ";
        QTest::newRow("scale infinite") << QStringList{"--scale", "inf"} << noFile << "--scale: ";
        QTest::newRow("scale with a comma") << QStringList{"--scale", "1,5"} << noFile << "--scale: ";
        QTest::newRow("page-seconds under 2") << QStringList{"--page-seconds", "1"} << noFile
                                              << "--page-seconds: expected whole seconds from 2 to 60";
        QTest::newRow("page-seconds over a minute") << QStringList{"--page-seconds", "61"} << noFile
                                                    << "--page-seconds: ";

        QTest::newRow("unreadable file") << QStringList{} << folderInstead << "%file: cannot be read";
        // Lines are counted from 1: the first is good, the second lacks its equals sign, hence
        // ":2:".
        QTest::newRow("malformed line") << QStringList{} << QByteArray("period=5\nperiod 5\n")
                                        << "%file:2: not a name=value line";
        QTest::newRow("unknown key") << QStringList{} << QByteArray("period=5\ncolour=red\n")
                                     << "%file:2: unknown setting \"colour\"";
        QTest::newRow("section header") << QStringList{} << QByteArray("[board]\nperiod=5\n")
                                        << "%file:1: section header \"[board]\"";
        // The space before the bracket is deliberate: a header is still recognised when indented,
        // and refused even after a good line.
        QTest::newRow("the default section's header") << QStringList{} << QByteArray("period=5\n [General]\n")
                                                      << "%file:2: section header \"[General]\"";
        // A bad value from the file is reported by file, line and bare key, without the dashes
        // used for the same setting on the command line.
        QTest::newRow("bad value in the file") << QStringList{"--chime"} << QByteArray("chime=true\nperiod=0\n")
                                               << "%file:2: period: expected whole seconds from 1 to 3600";
        QTest::newRow("flag that is not true or false") << QStringList{} << QByteArray("chime=yes\n")
                                                        << "%file:1: chime: expected true or false";
        QTest::newRow("ftp: URL in the file") << QStringList{} << QByteArray("url=ftp://x/\n") << "%file:1: url: ";
        QTest::newRow("colour name in the file") << QStringList{} << QByteArray("ready-color=red\n")
                                                 << "%file:1: ready-color: expected #RRGGBB";
        // The same value is accepted in quotes by the "every key in the file" row; without them
        // the comma makes it more than one value.
        QTest::newRow("unquoted comma") << QStringList{} << QByteArray("ready-label=Tayyor, oling\n")
                                        << "%file:1: ready-label: expected one value";
        // The command line would override this period anyway, yet the file's bad value is still an
        // error.
        QTest::newRow("bad file beside a good command line") << QStringList{"--period", "5"}
                                                             << QByteArray("period=ten\n") << "%file:1: period: ";

        // The lookup needs --announce: without it the same voice is accepted in goodSettings.
        QTest::newRow("unknown voice") << QStringList{"--announce", "--voice", "martian"} << noFile
                                       << "--voice: unknown voice \"martian\"";
        // Although the voice came from the file, the diagnostic names the option and gives no file
        // or line, unlike the other bad file values.
        QTest::newRow("unknown voice from the file") << QStringList{"--announce"} << QByteArray("voice=xx\n")
                                                     << "--voice: unknown voice \"xx\"";
        // There is no --announce here, so the form of a voice name is checked even for a silent
        // board; just the lookup waits for announcing.
        QTest::newRow("a path for a voice") << QStringList{"--voice", "../../tmp/x"} << noFile << "--voice: ";
        QTest::newRow("empty voice") << QStringList{"--voice", ""} << noFile << "--voice: ";
        QTest::newRow("phrase without {number}") << QStringList{"--announce-text", "Buyurtma tayyor"} << noFile
                                                 << "--announce-text: ";
        // The placeholder is case-sensitive, so a capital N doesn't count as {number}.
        QTest::newRow("phrase with {Number}") << QStringList{"--announce-text", "{Number}"} << noFile
                                              << "--announce-text: ";
        QTest::newRow("phrase on two lines") << QStringList{"--announce-text", "{number}\ntayyor"} << noFile
                                             << "--announce-text: ";
        QTest::newRow("phrase without {number} in the file") << QStringList{} << QByteArray("announce-text=Tayyor\n")
                                                             << "%file:1: announce-text: ";
        // The check answers as the board would at start.
        QTest::newRow("check: bad file") << QStringList{"--check-config"} << QByteArray("period=ten\n")
                                         << "%file:1: period: ";
        // The file is good here, so the bad option alone must make the check fail.
        QTest::newRow("check: bad option") << QStringList{"--check-config", "--url", "ftp://x/"}
                                           << QByteArray("period=5\n") << "--url: ";
        QTest::newRow("check: unknown voice") << QStringList{"--check-config", "--announce", "--voice", "martian"}
                                              << noFile << "--voice: unknown voice \"martian\"";
    }

    void badSettings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, config);
        QFETCH(QString, diagnostic);

        QTemporaryDir home;
        const QString file = writeConfig(home, config);
        const SettingsOutcome outcome = readBoardSettings(QStringList{"order-board"} + arguments, file);
        const auto* exit = std::get_if<SettingsExit>(&outcome);
        // Returns from the test when the settings were wrongly accepted, before the null pointer
        // is used below.
        QVERIFY(exit);
        QCOMPARE(exit->status, 2);
        // The path differs from run to run, so the table holds %file and it is filled in here.
        // "%file:2: period: " becomes "order-board: ", the path, then ":2: period: ". Diagnostics
        // without %file just get the program name in front.
        const QString expected = "order-board: " + QString(diagnostic).replace("%file", file);
        QVERIFY2(exit->text.startsWith(expected), qPrintable(exit->text));
        // The text must be one line with no newline at its end. It also catches a refused value
        // such as "a\nb" being echoed with its line break.
        QVERIFY2(!exit->text.contains(u'\n'), qPrintable(exit->text));
    }

    // The checks run before any window: the real binary answers with no display at all.
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");  // NAME=VALUE on top of none of the display's
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("pattern");  // the whole of stdout then stderr

        // A regular expression, so brackets and dots are escaped. It ends in a newline and $,
        // which means it has to be the last part of the patterns it is joined to.
        const QString howTo = R"(set DISPLAY \(X11, e\.g\. :0\) or WAYLAND_DISPLAY \(Wayland\), or choose Qt's platform with QT_QPA_PLATFORM\n$)";
        // A dot doesn't match a newline here, so each (.*\n)* skips whole lines. The pattern fixes
        // the usage line and the --stale-after line and leaves the rest of the help free.
        QTest::newRow("help") << QStringList{"--help"} << QStringList{} << 0
                              << R"(^Usage: order-board \[options\]\n(.*\n)*  --stale-after <SECONDS> .*\n(.*\n)*$)";
        QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0 << R"(^order-board \d+\.\d+\.\d+\n$)";
        QTest::newRow("bad option") << QStringList{"--period", "0"} << QStringList{} << 2
                                    << R"(^order-board: --period: expected whole seconds from 1 to 3600, got "0"\n$)";
        QTest::newRow("unknown voice") << QStringList{"--announce", "--voice", "xx"} << QStringList{} << 2
                                       << R"(^order-board: --voice: unknown voice "xx"; [^\n]*\n$)";
        QTest::newRow("phrase without {number}") << QStringList{"--announce-text", "Tayyor"} << QStringList{} << 2
                                                 << R"(^order-board: --announce-text: [^\n]*"Tayyor"\n$)";
        // With the three variables removed and none put back, the message must say they are unset;
        // the next two rows set one and expect its name and value in the message instead.
        QTest::newRow("no display") << QStringList{} << QStringList{} << 2
                                    << "^order-board: no display found: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM "
                                       "are unset; " + howTo;
        QTest::newRow("an X display that is not there") << QStringList{} << QStringList{"DISPLAY=:4917"} << 2
                                                        << "^order-board: no display found at DISPLAY=:4917; " + howTo;
        QTest::newRow("a platform Qt does not have") << QStringList{} << QStringList{"QT_QPA_PLATFORM=teletype"} << 2
                                                     << "^order-board: no display found at QT_QPA_PLATFORM=teletype; " + howTo;
        // Exits with 0 although there is no display, where the plain start in "no display" exits
        // with 2: checking the config must not depend on a screen.
        QTest::newRow("check: good") << QStringList{"--check-config", "--live"} << QStringList{} << 0
                                     << R"(^order-board: the settings are good\n$)";
        QTest::newRow("check: bad option") << QStringList{"--check-config", "--period", "0"} << QStringList{} << 2
                                           << R"(^order-board: --period: expected whole seconds from 1 to 3600, got "0"\n$)";
    }

    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, pattern);

        // An empty config directory for the child process, so a board config belonging to whoever
        // runs the tests can't change the outcome.
        QTemporaryDir configHome;
        // Starts from the real environment so that what the program needs to load and run, such as
        // library paths, is kept. The display variables are then taken out; on a desktop the board
        // could otherwise find a screen.
        QProcessEnvironment boardEnvironment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            boardEnvironment.remove(name);
        // Splits at the first equals sign: "DISPLAY=:4917" gives DISPLAY and ":4917", and a value
        // containing further equals signs stays whole.
        for (const QString& variable : environment)
            boardEnvironment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        boardEnvironment.insert("XDG_CONFIG_HOME", configHome.path());
        QProcess board;
        board.setProcessEnvironment(boardEnvironment);
        // The path comes from a macro that has to be defined when this test is compiled.
        board.start(ORDER_BOARD_BINARY, arguments);
        // False when the program can't be started or is still running after 10 seconds, for
        // instance because it opened a board instead of answering.
        QVERIFY(board.waitForFinished(10000));
        // Comes before the exit code, which means nothing if the process crashed.
        QCOMPARE(board.exitStatus(), QProcess::NormalExit);
        QCOMPARE(board.exitCode(), status);
        // Both streams are joined, stdout first, so a pattern anchored at both ends also rejects
        // stray output on either. It can't tell which stream a message came from.
        const QString output = QString::fromLocal8Bit(board.readAllStandardOutput() + board.readAllStandardError());
        QVERIFY2(QRegularExpression(pattern).match(output).hasMatch(), qPrintable(output));
    }
};

// Creates a QCoreApplication rather than a GUI one, so the tests themselves run without a display.
// The moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
