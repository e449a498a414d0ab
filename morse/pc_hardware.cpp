// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/pc_hardware.h"
#include "platform/pc.h"

// Programs timer channel 2; the mode byte has to go first, because it makes the counter expect two
// divisor bytes.
void timer2_mode() { port_write(TIMER_CONTROL_PORT, TIMER2_MODE_SQUARE); }

void timer2_load(uint16_t divisor) {
  port_write(TIMER2_DATA_PORT, static_cast<uint8_t>(divisor & 0xFF));
  port_write(TIMER2_DATA_PORT, static_cast<uint8_t>(divisor >> 8));
}
