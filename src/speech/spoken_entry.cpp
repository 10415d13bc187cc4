/*
 * Builds the SSML that the speech engine is given for one order. The entry is first put into its
 * spoken form, as number words or as characters to spell, and that form then replaces each
 * placeholder in the template. Plain text is escaped piece by piece before it is joined, so the
 * only markup in the result is what this code adds itself.
 */
#include "speech/spoken_entry.h"

#include "speech/uzbek_number_words.h"

#include <unicode/locid.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr std::string_view placeholder = "{number}";

// The entry's value when it is written as a plain whole number from 0 to 9999.
std::optional<int> plainNumber(std::string_view entry)
{
    const bool digitsOnly = std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; });
    // At most four digits keeps the value within 9999, so the sum below cannot overflow. "0" and
    // "42" pass; "", "007" and "12345" do not.
    if (entry.empty() || entry.size() > 4 || !digitsOnly || (entry.size() > 1 && entry.front() == '0'))
        return std::nullopt;
    int value = 0;
    for (const char c : entry)
        value = value * 10 + (c - '0');
    return value;
}

std::string_view primaryLanguage(std::string_view language)
{
    // Without a hyphen, find gives npos and substr takes the whole: "uz" stays "uz", "en-gb" gives
    // "en".
    return language.substr(0, language.find('-'));
}

// ICU falls back to another locale's rules when it has none for the language; then there
// are no words to be had.
std::optional<std::string> icuSpellout(int number, std::string_view language)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    if (U_FAILURE(status))
        return std::nullopt;
    const icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The actual locale is the one the rules came from. Only the language is compared, so rules
    // found under "en" still serve "en-gb".
    const icu::Locale used = format.getLocale(ULOC_ACTUAL_LOCALE, status);
    if (U_FAILURE(status) || std::string_view(used.getLanguage()) != locale.getLanguage())
        return std::nullopt;
    icu::UnicodeString words;
    format.format(int32_t(number), words);
    std::string text;
    words.toUTF8String(text);
    return text;
}

// Text for SSML content: markup characters as entities, control characters as spaces.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there, count as below 0x20 and turn into spaces.
        default: out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
        }
    }
    return out;
}

}  // namespace

std::string spokenEntry(std::string_view entry, std::string_view language)
{
    if (const auto number = plainNumber(entry)) {
        if (primaryLanguage(language) == "uz")
            return uzbekNumberWords(*number);
        return escaped(icuSpellout(*number, language).value_or(std::to_string(*number)));
    }
    return R"(<say-as interpret-as="characters">)" + escaped(entry) + "</say-as>";
}

std::string phraseMarkup(std::string_view phraseTemplate, std::string_view entry, std::string_view language)
{
    // Already markup, so it is inserted below without escaping; a second pass would make its tags
    // into text.
    const std::string spoken = spokenEntry(entry, language);
    std::string phrase;
    for (std::size_t at = 0;;) {
        const std::size_t found = phraseTemplate.find(placeholder, at);
        // With "Buyurtma {number} tayyor" and 42, the placeholder is found at 9, "Buyurtma " is
        // copied, "qirq ikki" follows and the search goes on at 17. On the last round found is
        // npos, and substr stops at the end of the template. Only the template is searched, so an
        // entry that contains "{number}" is not expanded.
        phrase += escaped(phraseTemplate.substr(at, found - at));
        if (found == std::string_view::npos)
            return phrase;
        phrase += spoken;
        at = found + placeholder.size();
    }
}
