// SPDX-License-Identifier: GPL-3.0-or-later
// The Morse sender: keys one character out through KEY_PORT, element by
// element, with timer channel 2 following the key (the tone divisor while it is
// down, the silence divisor while it is up).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Key-up pitch: 60000 Hz, divisor 19, far above hearing.
constexpr uint16_t SILENCE_HZ = 60000;

// One character of the code table: its elements, '.' a dit and '-' a dah.
// The space has none: it is key-up for a dah and then a dit.
struct MorseCode {
  uint16_t ch;
  std::string_view elements;
};

// The code table in the order it is searched: A-Z, 1-9, 0, then the signs.
// "-" is keyed -...- and both parentheses -.--.-, as this program always has.
extern const std::array<MorseCode, 46> morse_code_table;

// The table entry whose character equals ch as a whole 16-bit value, or
// nullptr: 0x0141 is not "A".
const MorseCode* find_morse_code(uint16_t ch);

// One element: the divisor (low, high) to port 0x42, the key value to KEY_PORT,
// then ticks ticks of delay_count passes.
void emit_element(uint16_t divisor, uint8_t key, uint16_t ticks, uint16_t delay_count);

// Sends ch as Morse and the gap after it: marks of one dit or one dah (three
// dits), one dit of key-up between elements and a dah after the last. The space
// is a dah then a dit of key-up. Writes the timer mode byte on every call;
// anything not in the table sends nothing and takes no time.
//
// Values that no caller passes: tone_hz below 19 Hz sounds at 19 Hz (see
// pit_divisor); dit_ticks 0 counts as 1, and above 21845 (where a dah would no
// longer fit 16 bits and would wrap to something shorter than a dit) as 21845.
void send_morse_char(uint16_t ch, uint16_t tone_hz, uint16_t dit_ticks, uint16_t delay_count);
