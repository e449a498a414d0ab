// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/schedule_debt.h"

#include <algorithm>

// Carries key-edge lateness from wait to wait: start_wait sets the offset that end_wait builds the
// new debt on. Owing 5000 ns, punctual waits are due 3000, 1000, then 0 ns late.
int64_t ScheduleDebt::start_wait() {
  offset_ns_ = std::max<int64_t>(owed_ns_ - kRepayNs, 0);
  return offset_ns_;
}

bool ScheduleDebt::end_wait(int64_t late_ns, bool key_edge, int64_t restart_after_ns) {
  owed_ns_ = offset_ns_ + (key_edge ? std::max<int64_t>(late_ns, 0) : 0);
  // Listening waits add no debt but can still restart the schedule.
  if (late_ns > restart_after_ns || owed_ns_ > kLateRestartNs) {
    owed_ns_ = 0;
    offset_ns_ = 0;
    return true;
  }
  return false;
}

bool ScheduleDebt::add_late_edge(int64_t late_ns) {
  owed_ns_ += std::max<int64_t>(late_ns, 0);
  if (owed_ns_ <= kLateRestartNs) return false;
  owed_ns_ = 0;
  offset_ns_ = 0;
  return true;
}
