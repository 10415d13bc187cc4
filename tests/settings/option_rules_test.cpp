// The rules of the panel colours and labels, which the board's command line and config file
// and the queue service's settings route all judge by.
#include "settings/option_rules.h"

#include <QTest>

// Each row names an option, a value and the complaint it should draw. The test looks up the rule
// by the option's name and puts the value to it as UTF-8, since that is what toStdString yields.
class OptionRulesTest : public QObject {
    Q_OBJECT

private slots:
    void colourAndLabelRules_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");  // empty: taken

        QTest::newRow("the board's amber, 1.6:1") << "preparing-color" << "#FFC107" << "";
        QTest::newRow("the board's green") << "ready-color" << "#4CAF50" << "";
        QTest::newRow("a grey just above 1.5:1") << "ready-color" << "#D2D2D2" << "";
        // By the WCAG formula this grey comes to about 1.497:1 against white, and #D2D2D2 to about
        // 1.512:1. Rounded to one decimal, 1.497 would read as 1.5:1 and the message would
        // contradict itself, so the expected text has it cut down to 1.4:1.
        QTest::newRow("a grey just below, not shown as 1.5:1")
            << "ready-color" << "#D3D3D3"
            << R"(expected a colour that white numbers show on, with a contrast of 1.5:1 or more, got "#D3D3D3" at 1.4:1)";
        QTest::newRow("white") << "ready-color" << "#FFFFFF" << R"(got "#FFFFFF" at 1.0:1)";
        QTest::newRow("white in small letters") << "preparing-color" << "#ffffff" << "at 1.0:1";
        QTest::newRow("yellow") << "preparing-color" << "#FFEB3B" << "at 1.2:1";
        QTest::newRow("black") << "ready-color" << "#000000" << "";

        QTest::newRow("a label") << "ready-label" << "Olib keting" << "";
        QTest::newRow("a label with a no-break space") << "ready-label" << "Olib\u00A0keting" << "";
        // This letter takes two bytes in UTF-8, so 60 of them are 120 bytes: the row fails if the
        // limit is counted in bytes rather than characters.
        QTest::newRow("60 letters") << "preparing-label" << QString(60, QChar(0x0416)) << "";
        QTest::newRow("61 letters") << "preparing-label" << QString(61, QChar(0x0416)) << "expected 1 to 60 characters";
        QTest::newRow("empty") << "ready-label" << "" << "expected 1 to 60 characters";
        QTest::newRow("blanks") << "ready-label" << "   " << "expected 1 to 60 characters";
        QTest::newRow("only a zero-width space") << "ready-label" << "\u200B" << "expected 1 to 60 characters";
        QTest::newRow("a zero-width joiner inside") << "ready-label" << "Tay\u200Dyor" << "expected 1 to 60 characters";
        QTest::newRow("a soft hyphen") << "ready-label" << "Tay\u00ADyor" << "expected 1 to 60 characters";
        // The complaint shows a question mark in place of the override, which would otherwise
        // reorder the text of the message itself.
        QTest::newRow("right-to-left override, not quoted as is")
            << "ready-label" << "Tay\u202Eroyy"
            << R"(expected 1 to 60 characters on one line, none of them a control, bidi or zero-width character, got "Tay?royy")";
        QTest::newRow("a bidi isolate") << "preparing-label" << "\u2067Tayyor\u2069" << "expected 1 to 60 characters";
        QTest::newRow("a line break") << "ready-label" << "a\nb" << R"(got "a?b")";
        QTest::newRow("a line separator") << "ready-label" << "a\u2028b" << "expected 1 to 60 characters";
        QTest::newRow("the minutes word too") << "minutes-label" << "\u200B" << "expected 1 to 60 characters";
    }

    void colourAndLabelRules()
    {
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(QString, problem);

        const board_options::OptionRule* rule = board_options::findOptionRule(option.toStdString());
        QVERIFY(rule);
        const auto why = rule->problem(value.toStdString());
        // An empty problem means the rule must return nothing; if it does complain, its own words
        // become the failure message.
        if (problem.isEmpty()) {
            QVERIFY2(!why, why ? why->c_str() : "");
            return;
        }
        QVERIFY2(why, "taken");
        // A row may hold any stretch of the complaint, such as "at 1.2:1", so this looks for it
        // anywhere in the text.
        QVERIFY2(QString::fromStdString(*why).contains(problem), why->c_str());
    }
};

QTEST_MAIN(OptionRulesTest)
#include "option_rules_test.moc"
