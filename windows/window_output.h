// SPDX-License-Identifier: GPL-3.0-or-later
// Text into windows: characters with a few control characters, strings,
// formatted text, text at a position, titles, and colour reversal. Output goes
// to the current window through the output region and output cursor.
#pragma once

#include <array>
#include <cstdint>

#include "windows/window.h"

// One buffer for the whole program: formatted text is cut at 511 characters.
extern std::array<char, 512>& printf_buffer;
// Left and right title bracket for each frame style.
extern const std::array<std::array<uint8_t, 2>, 5> title_brackets;

// The low byte of ch goes into the current window. With no window open
// nothing is written.
void win_putc(uint16_t ch);
void win_puts(const char* text);
// Gives the count the formatting produced (even when cut to fit the buffer).
int win_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void win_puts_at(WindowId w, int16_t row, int16_t col, const char* text);
// Centres text on the top frame row between brackets; a title longer than
// fits between the corners is cut. 1, or 0 if w cannot be activated.
int16_t win_title(WindowId w, const char* text);
void win_reverse_at(WindowId w, int16_t row, int16_t col, uint16_t count);
