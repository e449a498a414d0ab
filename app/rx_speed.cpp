// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rx_speed.h"

#include "app/run_state.h"
#include "platform/rx_line.h"

void rx_speed_tell(RxSpeedTold& told, uint16_t rx_port, uint16_t unit, uint16_t rx_delay_count) {
  const RxSpeedTold now{rx_port, unit, rx_delay_count};
  if (now.rx_port == told.rx_port && now.unit == told.unit && now.rx_delay_count == told.rx_delay_count) return;
  told = now;
  rx_line_copy_speed(rx_port, rx_station_dit_passes(unit, rx_delay_count));
}
