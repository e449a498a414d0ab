// SPDX-License-Identifier: GPL-3.0-or-later
// The Morse engine's hardware: the key line, timer channel 2 and the speaker
// gate, all reached through byte-wide ports (port_read/port_write) and the
// busy-wait countdown (tick_wait), from the machine's face in platform/pc.h.
//
// Timer control port 0x43, the mode byte 0xB6:
//   bits 7-6  10   channel 2
//   bits 5-4  11   low byte, then high byte
//   bits 3-1  011  mode 3, square wave
//   bit  0    0    binary count
// Speaker gate port 0x61: bit 0 gates timer channel 2, bit 1 drives the
// speaker from its output; bits 2-7 belong to others and are written back as read.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/pit/timer2.h"  // PIT_CLOCK

// Modem-control register of the serial port at 0x2E8: 1 keys the transmitter
// (DTR up, the other outputs down), 0 releases it.
constexpr uint16_t KEY_PORT = 0x2EC;

constexpr uint16_t TIMER2_DATA_PORT = 0x42;
constexpr uint16_t TIMER_CONTROL_PORT = 0x43;
constexpr uint16_t SPEAKER_GATE_PORT = 0x61;
constexpr uint8_t TIMER2_MODE_SQUARE = 0xB6;
constexpr uint8_t SPEAKER_GATE_BITS = 0x03;

// Carrier detect in a modem-status register: set while a signal is present.
constexpr uint8_t CARRIER_DETECT = 0x80;

// The lowest frequency whose divisor fits 16 bits.
constexpr uint16_t PIT_MIN_HZ = 19;

// PIT_CLOCK / freq, truncated: 30000 Hz gives 39, 60000 Hz 19, 21 Hz 56836.
// Below 19 Hz the quotient would not fit the 16-bit divisor (and 0 Hz would
// divide by zero); such frequencies get the divisor of 19 Hz, the lowest pitch
// the valid range can make.
constexpr uint16_t pit_divisor(uint16_t freq) {
  const uint32_t hz = freq < PIT_MIN_HZ ? PIT_MIN_HZ : freq;
  return static_cast<uint16_t>(PIT_CLOCK / hz);
}

// 0xB6 to port 0x43: channel 2, low byte then high byte, square wave.
void timer2_mode();
// The divisor's low byte, then its high byte, to port 0x42. The tone changes
// pitch without stopping.
void timer2_load(uint16_t divisor);
