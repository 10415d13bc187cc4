#pragma once

#include <string>

// A whole number from 0 to 9999 in Uzbek words, Latin script, as a person reads an order
// number aloud: 42 "qirq ikki", 107 "bir yuz yetti". ICU has no Uzbek spellout, and
// espeak-ng's Uzbek reads numbers digit by digit. Numbers outside that range are not words
// here: the answer is empty.
std::string uzbekNumberWords(int number);
