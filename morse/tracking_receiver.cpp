// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/tracking_receiver.h"

#include "morse/pc_hardware.h"
#include "platform/pc.h"
#include "platform/rx_line.h"

namespace {

bool carrier(uint16_t port) { return (port_read(port) & CARRIER_DETECT) != 0; }

// The run just ended goes to the tracker. (A line starts playing at its first
// sample, so the first run is whole; a space before the first mark teaches
// the tracker nothing.)
void run_ended(TrackingReceiver& rx, uint16_t rx_port) {
  {
    const auto length = static_cast<double>(rx.run_ticks);
    std::vector<double>* heard = rx.level ? rx.heard_marks : rx.heard_spaces;
    if (heard) heard->push_back(length);
    if (rx.level && !rx.tracker.locked() && length >= TRACKING_LONGEST_MARK_TICKS) {
      rx.tracker.reset();  // the sending starts after it
    } else if (rx.level) {
      if (rx.tracker.locked() || length > TRACKING_SHORTEST_MARK_TICKS)
        rx.tracker.mark(length, rx_line_mark_strength(rx_port).value_or(1.0));
      else rx.tracker.space(length);  // noise before the dit is known joins the space
    } else {
      rx.tracker.space(length, rx_line_gap_peak(rx_port).value_or(0.0));
    }
  }
}

}  // namespace

uint16_t receive_tracking_char(TrackingReceiver& rx, uint16_t rx_port, uint16_t rx_delay_count, uint16_t max_ticks) {
  if (const uint8_t b = rx.tracker.take()) return b;
  if (!rx.started) {
    rx.started = true;
    rx.level = carrier(rx_port);
    rx.run_ticks = 1;
  }
  for (uint16_t tick = 0; tick < max_ticks; ++tick) {
    tick_wait(1, rx_delay_count);
    const bool level = carrier(rx_port);
    if (level == rx.level) {
      if (rx.run_ticks < UINT32_MAX) ++rx.run_ticks;
    } else {
      run_ended(rx, rx_port);
      rx.level = level;
      rx.run_ticks = 1;
    }
    if (!rx.level) rx.tracker.quiet(static_cast<double>(rx.run_ticks));
    else rx.tracker.marking(static_cast<double>(rx.run_ticks));
    if (const uint8_t b = rx.tracker.take()) return b;
  }
  return 0;
}
