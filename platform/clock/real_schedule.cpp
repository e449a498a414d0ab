// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/real_schedule.h"

bool RealSchedule::end(int64_t due_ns, int64_t returned_ns) {
  returned_ns_ = returned_ns;
  // Woken late: a long wait's edge is owed and repaid over the next elements.
  // Far too late: this element ends now, stretched, and the next one counts
  // from here. (Work between waits cannot make a deadline late by more than
  // the margin: past kResyncNs the next wait starts a new schedule.)
  const bool restart = debt_.end_wait(returned_ns - due_ns, spin_, holds_ ? kListenCatchUpNs : kLateRestartNs);
  if (restart) {
    nominal_ns_ = returned_ns;
    ++restarts_;
    held_off_ = spin_ && ordinary_;
  }
  spun_ = spin_;
  return restart;
}

void RealSchedule::account_edge(int64_t now_ns) {
  // The edge is the last port access since the wait returned, taken when the
  // line changed. Held up past the usual port work, it came late as surely as
  // a late wake-up does.
  if (io_ns_ <= returned_ns_ || io_ns_ > now_ns) return;
  const int64_t held_ns = io_ns_ - returned_ns_ - kEdgeWorkNs;
  if (held_ns > 0 && debt_.add_late_edge(held_ns)) {
    nominal_ns_ = io_ns_;  // far too late: the next element counts from the edge
    ++restarts_;
  }
}
