#pragma once

#include <string>
#include <string_view>

// How an order number is said, as SSML for espeak-ng (UTF-8). `language` is the voice's
// language as espeak-ng names it: "uz", "en-gb", "de".
//
// A whole number from 0 to 9999, written plainly (digits only, no leading zero), becomes
// words: Uzbek by our own rules, any other language by ICU's spellout where ICU has one,
// else the digits, which espeak-ng then reads as a number in its own way. Anything else is
// spelt character by character, "007" included: a customer compares it with a ticket sign
// by sign, and "seven" would not tell 007 from 7.
std::string spokenEntry(std::string_view entry, std::string_view language);

// The phrase to say: `phraseTemplate` with each "{number}" replaced by the spoken entry.
// The template is text, never markup.
std::string phraseMarkup(std::string_view phraseTemplate, std::string_view entry, std::string_view language);
