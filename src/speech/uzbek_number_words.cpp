#include "speech/uzbek_number_words.h"

#include <array>
#include <string_view>

namespace {

// The apostrophe as most Uzbek is typed; espeak-ng reads it as the modifier letter, o' as /o/.
constexpr std::array<std::string_view, 10> ones = {"nol",  "bir",  "ikki",  "uch",    "to'rt",
                                                   "besh", "olti", "yetti", "sakkiz", "to'qqiz"};
constexpr std::array<std::string_view, 10> tens = {"",      "o'n",     "yigirma", "o'ttiz", "qirq",
                                                   "ellik", "oltmish", "yetmish", "sakson", "to'qson"};

void append(std::string& words, std::string_view word)
{
    if (!words.empty())
        words += ' ';
    words += word;
}

}  // namespace

std::string uzbekNumberWords(int number)
{
    if (number < 0 || number > 9999)
        return {};
    if (number == 0)
        return std::string(ones[0]);
    std::string words;
    // A count of thousands or hundreds is always said, "bir" included: 1000 "bir ming".
    if (const int thousands = number / 1000; thousands > 0) {
        append(words, ones[thousands]);
        append(words, "ming");
    }
    if (const int hundreds = number / 100 % 10; hundreds > 0) {
        append(words, ones[hundreds]);
        append(words, "yuz");
    }
    if (const int ten = number / 10 % 10; ten > 0)
        append(words, tens[ten]);
    if (const int one = number % 10; one > 0)
        append(words, ones[one]);
    return words;
}
