// SPDX-License-Identifier: GPL-3.0-or-later
// Timer channel 2 and the speaker gate as registers: the counter model only.
// What the speaker does with it (the audio) lives in speaker_render.h.
//
// Port 0x43, mode/command byte (write only):
//   bits 7-6  channel: 00 ch0, 01 ch1, 10 ch2, 11 read-back (only ch2 is modelled)
//   bits 5-4  access:  00 latch the count, 01 low byte, 10 high byte,
//                      11 low byte then high byte (through the byte flip-flop)
//   bits 3-1  mode:    3 (or 7) square wave; the others are kept but not sounded
//   bit  0    BCD counting (kept, not modelled)
//   0xB6 = channel 2, low-then-high, mode 3, binary.
//
// Port 0x42, channel 2 data: the divisor (reload count), 0 meaning 65536.
// A full divisor loads at once: the pitch changes without the tone stopping.
//
// Port 0x61, system control port B (read back as last written):
//   bit 0     timer 2 gate
//   bit 1     speaker data enable (the timer's output reaches the speaker)
//   bits 2-7  parity/channel-check enables and status bits on a real PC;
//             kept as written, start value 0x30
#pragma once

#include <cstdint>

// The timer's input clock as this machine runs it: the rate the program
// computes its divisors with, so pit_divisor(21) = 56836 sounds 21.0 Hz.
inline constexpr uint32_t PIT_CLOCK = 1193569;

struct Timer2 {
  uint8_t last_command = 0;     // last byte written to 0x43 (any channel)
  uint8_t access = 3;           // channel 2 access mode, bits 5-4 of its command
  uint8_t mode = 3;             // channel 2 counting mode, bits 3-1
  bool high_byte_next = false;  // the byte flip-flop: the next data byte is the high one
  uint8_t low_pending = 0;      // low byte written, waiting for the high one
  uint16_t divisor = 0;         // reload count as loaded (0 = 65536)
  bool loaded = false;          // a count has been loaded since power-on
  bool read_high_next = false;  // the read side's flip-flop
  uint8_t port61 = 0x30;        // system control port B as last written
};

void timer2_write_command(Timer2& t, uint8_t value);
// Returns true when this byte completed a divisor load.
bool timer2_write_data(Timer2& t, uint8_t value);
// Reads the loaded count back, low byte first in low-then-high access.
uint8_t timer2_read_data(Timer2& t);

// The square wave's frequency: PIT_CLOCK / divisor, 0 meaning 65536.
double timer2_frequency_hz(const Timer2& t);
// The speaker sounds the timer's square wave while both gate bits are set,
// a count is loaded and the channel runs in square-wave mode.
bool timer2_speaker_sounding(const Timer2& t);
