// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rx_speed.h"

#include <cmath>

#include "app/run_state.h"
#include "platform/rx_line.h"

// Works out the copied station's dit in passes and tells it to the receive line, while RxSpeedTold
// remembers what was last told so that small changes cause no call. The comparison is with the
// last told dit, not the last computed one, so slow drift still adds up to an update. The tracking
// path also records its follow share, from which rx_tracked_found_noise knows the line was
// seeking.
void rx_speed_tell_dit(RxSpeedTold& told, uint16_t rx_port, double dit_passes, double share) {
  if (rx_port == told.rx_port && std::abs(dit_passes - told.dit_passes) <= share * told.dit_passes) return;
  told.rx_port = rx_port;
  told.dit_passes = dit_passes;
  rx_line_copy_speed(rx_port, dit_passes);
}

void rx_speed_tell(RxSpeedTold& told, uint16_t rx_port, uint16_t unit, uint16_t rx_delay_count) {
  rx_speed_tell_dit(told, rx_port, rx_station_dit_passes(unit, rx_delay_count));
}

void rx_speed_tell_tracked(RxSpeedTold& told, uint16_t rx_port, double dit_ticks, uint16_t rx_delay_count,
                           double seek_ticks) {
  const double passes = rx_delay_count == 0 ? 65536.0 : rx_delay_count;
  // While seeking, the dit told is no sender's, and nothing shorter helps.
  const double share = dit_ticks > 0 ? RX_TRACKED_DIT_SHARE : 1.0;
  // Has to run before rx_speed_tell_dit, which overwrites told.rx_port and would hide a change of
  // port.
  if (rx_port != told.rx_port || share != told.follow_share) {
    rx_line_follow_sender(rx_port, share);
    told.follow_share = share;
  }
  const double told_ticks = dit_ticks > 0 ? dit_ticks : seek_ticks;
  rx_speed_tell_dit(told, rx_port, told_ticks * passes, RX_TRACKED_TOLD_SHARE);
}

// At a seek of 16 ticks, a dit below 14.4 counts as noise.
bool rx_tracked_found_noise(const RxSpeedTold& told, double dit_ticks, double seek_ticks) {
  const bool seeking = told.rx_port != 0 && told.follow_share == 1.0;
  return seeking && dit_ticks > 0 && dit_ticks < RX_TRACKED_LEAST_DIT_OF_FILTER * seek_ticks;
}

// For example, 40 ticks of 1500 passes at 1000 passes per millisecond last 60 ms, which gives 20
// wpm.
int rx_tracked_wpm(double dit_ticks, uint16_t rx_delay_count, uint16_t delay_count) {
  const double passes = rx_delay_count == 0 ? 65536.0 : rx_delay_count;
  const double per_ms = delay_count == 0 ? 65536.0 : delay_count;
  // A dit of 1200 ms is one word per minute.
  return dit_ticks > 0 ? static_cast<int>(std::lround(1200.0 * per_ms / (dit_ticks * passes))) : 0;
}
