// SPDX-License-Identifier: GPL-3.0-or-later
// Timer channel 2 and the speaker gate as registers: the counter model only.
// What the speaker does with it (the audio) lives in speaker_render.h.
//
// Port 0x43, the mode/command byte (write only), and port 0x42, channel 2's
// data: the divisor (reload count), 0 meaning 65536, a byte at a time. A full
// divisor loads at once: the pitch changes without the tone stopping.
// Port 0x61, system control port B, reads back as last written.
#pragma once

#include <cstdint>

#include "platform/io/bit_field.h"

// 0xB6 is channel 2, low then high byte, mode 3, binary.
struct TimerCommand {
  using Bcd = BitField<0, 1>;      // BCD counting (kept, not modelled)
  using Mode = BitField<1, 3>;     // 3 (or 7) square wave; the others are kept but not sounded
  using Access = BitField<4, 2>;   // 0 latch the count, 1 low byte, 2 high byte, 3 low then high
  using Channel = BitField<6, 2>;  // 0 to 2, 3 read-back; only channel 2 is modelled
};
static_assert(fields_disjoint<TimerCommand::Bcd, TimerCommand::Mode, TimerCommand::Access, TimerCommand::Channel>());

// The count as its two bytes go through the data port.
struct TimerCount {
  using Low = BitField<0, 8, uint16_t>;
  using High = BitField<8, 8, uint16_t>;
};

struct SpeakerControl {
  using Gate = BitField<0, 1>;         // timer 2 gate
  using SpeakerData = BitField<1, 1>;  // the timer's output reaches the speaker
  using Gates = BitField<0, 2>;        // both together
  // Bits 2-7: parity and channel-check enables and status on a real PC, kept
  // as written; they start as 0x30.
};

// The timer's input clock as this machine runs it: the rate the program
// computes its divisors with, so pit_divisor(21) = 56836 sounds 21.0 Hz.
inline constexpr uint32_t PIT_CLOCK = 1193569;

struct Timer2 {
  uint8_t last_command = 0;     // last byte written to 0x43 (any channel)
  uint8_t access = 3;           // channel 2 access mode, its command's Access
  uint8_t mode = 3;             // channel 2 counting mode, its command's Mode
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
