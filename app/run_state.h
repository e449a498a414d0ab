// SPDX-License-Identifier: GPL-3.0-or-later
// The run state the operator program holds for the whole run and hands, value
// by value, to the Morse engine and the text windows.
#pragma once

#include <cstdint>

#include "platform/clock/pass_length.h"

// The sender's key-down pitch, above hearing: the speaker sounds at it from
// the start until the first timed tone or Morse element, and again on entering
// transceive mode until its first element.
inline constexpr uint16_t START_SPEAKER_HZ = 30000;

// The receiver's pass count, worked out from a delay count: one and a half
// times it, so a receiver tick lasts one and a half of the sender's.
constexpr int16_t rx_delay_count_for(int16_t delay_count) { return static_cast<int16_t>(delay_count * 3 / 2); }

struct RunState {
  int16_t delay_count = BUILT_IN_DELAY_COUNT;  // passes per tick of the sender and the timed tone
  int16_t rx_delay_count = rx_delay_count_for(BUILT_IN_DELAY_COUNT);  // passes per receiver tick; never follows the file
  uint16_t sidetone_hz = START_SPEAKER_HZ;  // handed to the sender with every character
  uint16_t rx_port = 0;           // modem-status register of the receive port; 0: none chosen
  int16_t rx_port_number = 0;     // its COM number 1-4; 0: none chosen
};

// A receiver tick lasts one and a half of the sender's (rx_delay_count against
// delay_count), so the receiver's unit, three dits counted in receiver ticks,
// spans four and a half dits of a station keying at the set speed.
inline constexpr double RX_UNIT_STATION_DITS = 4.5;

// The dit of the station a receiver with unit ticks of rx_delay_count passes
// copies, in passes (a count of 0 passes is 65536, as in tick_wait).
constexpr double rx_station_dit_passes(uint16_t unit, uint16_t rx_delay_count) {
  const double passes = rx_delay_count == 0 ? 65536.0 : rx_delay_count;
  return unit * passes / RX_UNIT_STATION_DITS;
}
