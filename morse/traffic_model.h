// SPDX-License-Identifier: GPL-3.0-or-later
// A model of amateur traffic in Morse: how likely each character is after the
// two before it (a blank between words counts as one), learnt once from a
// corpus of traffic written for it (morse/traffic_corpus.cpp). The keying
// search weighs what it hears by it: "TNX" is likelier than "TNETT", a call
// sign's digit comes after a letter or two, a word often ends after "K".
#pragma once

#include <cstddef>
#include <cstdint>

// The corpus the model learns from: upper-case traffic, one exchange a line.
extern const char* const TRAFFIC_CORPUS;

// Characters the model tells apart: A-Z, 0-9, the blank, / ? = and one class
// for everything else the receiver prints (other punctuation, "-").
constexpr uint8_t TRAFFIC_SYMBOLS = 41;

// The model's symbol for a byte the receiver prints.
uint8_t traffic_symbol(uint8_t byte);

// The natural logarithm of the chance of symbol c after the symbols a, b
// (a the older; a blank before the first character of a text).
float traffic_log_chance(uint8_t a, uint8_t b, uint8_t c);

// How plausible a whole word is, as a natural logarithm (0 the best): a word
// of the corpus; a call sign's shape (a prefix with a digit, a letter after
// it, perhaps a /-suffix) or a number's (digits, perhaps a unit after them:
// 599, 5NN, 100W); anything else (a name or place the corpus lacks). Pre:
// word holds length bytes the receiver prints.
float traffic_word_fit(const uint8_t* word, size_t length);

// The best traffic_word_fit that any word starting with these bytes can
// have (itself included): 0 while they begin a word of the corpus, the
// shapes' while they can still become a call sign or a number. A reading
// pays for its word as the word grows, not only once it has ended. Pre: as
// traffic_word_fit.
float traffic_word_outlook(const uint8_t* word, size_t length);
