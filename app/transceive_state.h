// SPDX-License-Identifier: GPL-3.0-or-later
// The state of transceive mode, which its dialogs, its messages and its
// status row share with the mode itself (app/transceive.h).
#pragma once

#include <cstdint>

// What transceive mode adds to the run state; lives for the rest of the run.
struct TransceiveState {
  int16_t speed_wpm = 25;   // words per minute, shown in the status line; never limited
  int16_t dit_ticks = 48;   // handed to the sender
  int16_t dah_ticks = 144;  // always 3 x dit_ticks; the receiver's unit
  int16_t status_window = 0;
  int16_t receive_window = 0;
  int16_t transmit_window = 0;
  int16_t message_menu = 0;
  uint8_t key = 0;           // the key of the current transmit step (upper-cased)
  int16_t rx_wpm_shown = 0;  // the tracked speed on the status row; 0: none
};

// "a" to "z" become "A" to "Z"; every other code is unchanged.
inline uint8_t upper_case(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// A character goes to the sender widened with its sign, as a signed char
// would: 0xC1 becomes 0xFFC1 and matches no code.
inline uint16_t widened(uint8_t c) { return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(c))); }

// The one transceive state of the run (tests inspect it after the mode ends).
extern TransceiveState transceive_state;
