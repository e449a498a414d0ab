// SPDX-License-Identifier: GPL-3.0-or-later
// Morse speed: the speed table, the '-'/'+' step and the speed dialog.
#pragma once

#include <array>
#include <cstdint>

struct TransceiveState;

// Ticks per dit for 5 to 52 words per minute; row = tens, column = units.
// Rows 0 and 5 hold 0 where no speed is listed.
extern const std::array<std::array<uint8_t, 10>, 6> speed_table;

// speed_table at speed_wpm held to 5..52.
int16_t speed_dit_ticks(int16_t speed_wpm);

// dit_ticks and dah_ticks from speed_wpm; speed_wpm itself keeps its value.
void speed_table_lookup(TransceiveState& ts);

// '-' one lower, '+' one higher, with no limit; then lookup, status refresh,
// and the key set to '[' so transceive mode goes back to receiving.
void speed_step(TransceiveState& ts, uint8_t key);

// ']': asks for a speed in a dialog window and takes it unchecked.
void speed_dialog(TransceiveState& ts);
