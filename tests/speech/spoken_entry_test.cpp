/*
 * Checks the text made for speech from one entry and from a whole phrase. spokenEntry() gives
 * words for plain whole numbers from 0 to 9999 in the asked language, falls back to bare digits
 * where it has no words, and wraps other entries in markup that has them read character by
 * character. phraseMarkup() puts that result into a template, escaping the template's own text.
 */
#include "speech/spoken_entry.h"

#include <QTest>

namespace {

// Adds the text as it is, so a case with markup characters passes them already escaped.
QString spelt(const QString& text)
{
    return R"(<say-as interpret-as="characters">)" + text + "</say-as>";
}

}  // namespace

class SpokenEntryTest : public QObject {
    Q_OBJECT

private slots:
    void entryInWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("spoken");

        // Each entry becomes two rows, one per language. 9999 is the last to get words; 10000 is
        // spelt.
        const QList<std::tuple<QString, QString, QString>> both = {
            {"0", "nol", "zero"},
            {"7", "yetti", "seven"},
            {"10", "o'n", "ten"},
            {"11", "o'n bir", "eleven"},
            {"40", "qirq", "forty"},
            {"42", "qirq ikki", "forty-two"},
            {"99", "to'qson to'qqiz", "ninety-nine"},
            {"100", "bir yuz", "one hundred"},
            {"107", "bir yuz yetti", "one hundred seven"},
            {"1000", "bir ming", "one thousand"},
            {"2024", "ikki ming yigirma to'rt", "two thousand twenty-four"},
            {"9999", "to'qqiz ming to'qqiz yuz to'qson to'qqiz", "nine thousand nine hundred ninety-nine"},
            // Not plain numbers: read sign by sign, as on the ticket.
            {"007", spelt("007"), spelt("007")},
            {"A17", spelt("A17"), spelt("A17")},
            {"10000", spelt("10000"), spelt("10000")},
            {"-5", spelt("-5"), spelt("-5")},
            {" 42", spelt(" 42"), spelt(" 42")},
            {"4.0", spelt("4.0"), spelt("4.0")},
            {"", spelt(""), spelt("")},
        };
        for (const auto& [entry, uzbek, english] : both) {
            QTest::addRow("uz %s", qPrintable(entry)) << "uz" << entry << uzbek;
            QTest::addRow("en %s", qPrintable(entry)) << "en-gb" << entry << english;
        }
        // Uzbek says bir before ming and yuz as well: 1000 + 100 + 11.
        QTest::newRow("uz 1111") << "uz" << "1111" << "bir ming bir yuz o'n bir";
        // A zero in the hundreds is passed over: 3000 + 50.
        QTest::newRow("uz 3050") << "uz" << "3050" << "uch ming ellik";
        QTest::newRow("en-us 42") << "en-us" << "42" << "forty-two";
        // ICU puts soft hyphens, U+00AD, between the parts, and they stay in the result.
        QTest::newRow("German from ICU") << "de" << "42" << "zwei\u00adund\u00advierzig";
        // ICU has no words for it: the digits, for espeak-ng to read in its own way.
        QTest::newRow("Mandarin: digits") << "cmn" << "42" << "42";
        QTest::newRow("no language: digits") << "" << "42" << "42";
        QTest::newRow("markup in an entry is text") << "uz" << "<b>&\"" << spelt("&lt;b&gt;&amp;&quot;");
        // Each control character turns into one space, so the trailing one leaves a space too.
        QTest::newRow("control characters") << "uz" << "1\n2\x01" << spelt("1 2 ");
        QTest::newRow("letters beyond ASCII") << "en" << "Ж5" << spelt("Ж5");
    }

    void entryInWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, entry);
        QFETCH(QString, spoken);
        // Both conversions are UTF-8, which carries entries such as Ж5 through unchanged.
        QCOMPARE(QString::fromStdString(spokenEntry(entry.toStdString(), language.toStdString())), spoken);
    }

    void phrase_data()
    {
        QTest::addColumn<QString>("phraseTemplate");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("phrase");

        QTest::newRow("the default") << "Buyurtma {number} tayyor" << "42" << "Buyurtma qirq ikki tayyor";
        QTest::newRow("number first") << "{number} tayyor" << "7" << "yetti tayyor";
        QTest::newRow("number twice") << "{number}, {number}" << "5" << "besh, besh";
        // The tags around A1 must come through whole: escaping is for the template's text, not for
        // the entry's finished markup.
        QTest::newRow("spelt entry") << "Buyurtma {number}" << "A1" << "Buyurtma " + spelt("A1");
        // A name in braces other than number stays as written.
        QTest::newRow("markup in the template is text") << "<b>{number}</b> & {x}" << "1"
                                                         << "&lt;b&gt;bir&lt;/b&gt; &amp; {x}";
    }

    void phrase()
    {
        QFETCH(QString, phraseTemplate);
        QFETCH(QString, entry);
        QFETCH(QString, phrase);
        QCOMPARE(QString::fromStdString(phraseMarkup(phraseTemplate.toStdString(), entry.toStdString(), "uz")), phrase);
    }
};

QTEST_APPLESS_MAIN(SpokenEntryTest)
#include "spoken_entry_test.moc"
