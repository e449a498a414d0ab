// SPDX-License-Identifier: GPL-3.0-or-later
// The receive line hears the speed the receiver copies whenever it changes,
// so a line made from audio keeps its detector matched to the sender.
#pragma once

#include <cstdint>

// What the receive line was last told.
struct RxSpeedTold {
  uint16_t rx_port = 0;  // 0: nothing told yet
  uint16_t unit = 0;
  uint16_t rx_delay_count = 0;
};

// Tells the line at rx_port the station dit of a receiver timing with unit
// ticks of rx_delay_count passes, unless that is what it was told last.
void rx_speed_tell(RxSpeedTold& told, uint16_t rx_port, uint16_t unit, uint16_t rx_delay_count);
