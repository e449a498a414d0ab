// SPDX-License-Identifier: GPL-3.0-or-later
// The Morse receiver: times marks and spaces on a receive line (bit 7 of a
// modem-status register) in ticks, classifies each mark as a dit, a dah or
// noise, and returns the character when a long enough space ends it.
#pragma once

#include <array>
#include <cstdint>

// Characters by code index: 1 followed by one bit per element, first element
// foremost, a dit 0 and a dah 1 (A, .-, is 0b101 = 5). Covers codes of up to
// six elements; every index without a character holds "-".
extern const std::array<uint8_t, 128> decode_table;

// Longest element codes the table holds; from this index on, a sixth element
// ends the character at once, without waiting for the space after it.
constexpr uint16_t RX_EARLY_END_INDEX = 121;

// Ticks of one tick_wait(1, passes) each until a sample of port has carrier
// detect clear, or the count reaches cap; the count includes the tick before
// the first sample, so it is 1 to cap.
uint16_t time_mark(uint16_t port, uint16_t cap, uint16_t passes);
// The same until a sample has carrier detect set.
uint16_t time_space(uint16_t port, uint16_t cap, uint16_t passes);

// Decodes one character from rx_port with unit (a dah) as the measure: a mark
// longer than unit/2 is a dah, one longer than unit/8 a dit, anything shorter
// noise; a space longer than unit/2 ends the character. Samples once at the
// start and once after every tick of rx_delay_count passes, except a tick that
// brings a timer to its cap, which ends the measurement unsampled. Gives the table
// byte in the low half, 0 in the high half. An idle line gives " " after
// exactly unit ticks.
//
// Two bounds of our own: a seven-element code (index 128 and up, past the
// table) gives "-" like every code without a character; and when only noise
// has come for unit ticks in a row (a spike, then a line that stays low, or a
// line that only chatters), the character ends as if its space had run out,
// so a quiet line never keeps the caller from its keyboard for longer than
// about unit ticks.
uint16_t receive_morse_char(uint16_t rx_port, uint16_t unit, uint16_t rx_delay_count);
