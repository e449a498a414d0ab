// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/steady_host.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>

void SteadyHost::sleep_until(int64_t host_ns) const {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(host_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(host_ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (stop_asked()) return;  // a break or hang-up: the wait ends now
  }
}

uint64_t SteadyHost::involuntary_switches() const {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_nivcsw);
}

bool SteadyHost::prepare_timing_thread() {
  // The kernel may otherwise defer our wake-ups by its default 50 us slack.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // The thread's policy, without the reset-on-fork flag the program sets.
  return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER;
}
