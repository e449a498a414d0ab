// SPDX-License-Identifier: GPL-3.0-or-later
// How the real clock's schedule takes in a wait that returned late.
//
// The schedule is absolute: each wait is due a whole element after the
// nominal end of the one before, so work between waits does not add up. A key
// edge that comes late is not taken out of the next element: how late it came
// is kept as a debt, the next deadline lies that much (less one repayment)
// after its nominal time, and every element after it repays up to kRepayNs
// until the schedule is the absolute one again. So no element after a late
// edge is more than kRepayNs short, and the keyed length is never more than
// the debt off the nominal one.
//
// Only waits that spin to their deadline (the key elements) run up a debt.
// Short waits only sleep, wake late by the host's sleep latency every tick and
// have their lines read at nominal times: they repay as any wait does, and
// add nothing.
//
// A wait found more than kLateRestartNs late (the process was stopped,
// preempted or stalled), or a debt grown past it, starts the schedule again
// from the wake-up: the late element is stretched, nothing after it is cut
// short, and nothing is owed.
#pragma once

#include <cstdint>

class ScheduleDebt {
 public:
  // Repaid per element: well under the key edges' own p99 jitter.
  static constexpr int64_t kRepayNs = 2'000;
  static constexpr int64_t kLateRestartNs = 1'000'000;

  // A new schedule: nothing owed.
  void clear() { owed_ns_ = 0; }

  // The next wait: how far after its nominal end it is due.
  int64_t start_wait();

  // That wait returned late_ns after it was due. True: the schedule starts
  // again from the wake-up (nothing is owed): the wait was later than
  // restart_after_ns, or the debt grew past kLateRestartNs.
  bool end_wait(int64_t late_ns, bool key_edge, int64_t restart_after_ns = kLateRestartNs);

  // The last wait's key edge was written late_ns after the wait returned,
  // beyond the usual port work: owed on top. True: the debt grew past
  // kLateRestartNs and the schedule starts again from the edge.
  bool add_late_edge(int64_t late_ns);

  int64_t owed_ns() const { return owed_ns_; }

 private:
  int64_t owed_ns_ = 0;    // how far after its nominal time the last edge came
  int64_t offset_ns_ = 0;  // how far after its nominal end the current wait is due
};
