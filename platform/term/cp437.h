// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437, the PC's character set, as Unicode: every one of the 256
// codes has its own printable glyph (0x00 a blank, 0x01-0x1F and 0x7F the
// pictographs), so no byte of video memory can reach the terminal as a control.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

extern const std::array<char32_t, 256> kCp437;

inline char32_t cp437_to_unicode(uint8_t code) { return kCp437[code]; }

// The code of a Unicode character in the upper half (0x80-0xFF) of the code
// page, for keyboard input; nullopt where the code page has none.
std::optional<uint8_t> unicode_to_cp437_high(char32_t cp);

void append_utf8(std::string& out, char32_t cp);

// For terminals that cannot show the code page: the letter of the VT100
// line-drawing character nearest to the code (double lines drawn single), or
// 0 when there is none; and the nearest printable ASCII character, '?' when
// nothing is near. Neither is ever a control character.
char cp437_line_drawing(uint8_t code);
char cp437_ascii(uint8_t code);
