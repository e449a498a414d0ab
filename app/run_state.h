// SPDX-License-Identifier: GPL-3.0-or-later
// The run state the operator program holds for the whole run and hands, value
// by value, to the Morse engine and the text windows.
#pragma once

#include <cstdint>

struct RunState {
  int16_t delay_count = 993;      // passes per tick of the sender and the timed tone
  int16_t rx_delay_count = 1489;  // passes per receiver tick; never follows the file
  uint16_t sidetone_hz = 30000;   // handed to the sender with every character
  uint16_t rx_port = 0;           // modem-status register of the receive port; 0: none chosen
  int16_t rx_port_number = 0;     // its COM number 1-4; 0: none chosen
};
