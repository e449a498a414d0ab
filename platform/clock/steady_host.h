// SPDX-License-Identifier: GPL-3.0-or-later
// The host under the real clock: the steady clock, an absolute sleep that a
// break or hang-up cuts short, the scheduler's count of lost cores, and the
// pending stop (platform/process/interrupt.h).
#pragma once

#include <cstdint>

#include "platform/process/interrupt.h"
#include "platform/process/monotonic.h"

struct SteadyHost {
  int64_t now_ns() const { return monotonic_ns(); }
  // Returns at host time host_ns, or sooner for a pending break or hang-up.
  void sleep_until(int64_t host_ns) const;
  // Times the calling thread lost its core to another thread.
  uint64_t involuntary_switches() const;
  bool stop_asked() const { return interrupt_ends_wait(); }

  // Readies the calling thread for timed waits (no timer slack) and says
  // whether it runs at ordinary priority.
  static bool prepare_timing_thread();
};
