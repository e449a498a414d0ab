// SPDX-License-Identifier: GPL-3.0-or-later
// The console: the text library (its own text position, colours and line ends
// that scroll the whole screen), standard formatted output through the BIOS
// teletype at the hardware cursor, and the formatted console input "%i".
#pragma once

#include <cstdint>

// Console text library.
void con_text_colour(uint8_t colour);      // foreground 0-15 of later writes
void con_text_background(uint8_t colour);  // background 0-7 of later writes and clears
void con_clear_screen();                   // blank the screen in the current colours; text position (0,0)
void con_write(const char* text);          // write at the text position; "\n" moves to the next row's start
uint8_t con_text_row();                    // the text position (0-based)
uint8_t con_text_col();

// Standard formatted output: through the teletype at the hardware cursor.
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formatted console input "%i": reads a line typed with echo at the hardware
// cursor (backspace edits), skipping leading blanks and line ends, then an
// optional sign and a decimal, octal (leading 0) or hexadecimal (0x) number.
// Gives true and stores the number's low 16 bits when one was read; false
// leaves *value unchanged. The rest of the line is discarded.
//
// field_cells 0: the line is echoed through the teletype without bound and
// Enter ends it with a line end. Otherwise the line is shown in a field of that
// many cells from the cursor (cut at the screen's right edge): the field shows
// the line's last field_cells characters, blanks after them, and the cursor
// after them; nothing outside the field is written, and Enter leaves the
// cursor in the field (a line end could scroll the whole screen). The line
// itself keeps every character up to its cap either way.
bool con_scan_int(int16_t* value, uint8_t field_cells = 0);
