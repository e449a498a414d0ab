// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/clock.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <cmath>

#include "platform/process/interrupt.h"
#include "platform/process/monotonic.h"

namespace {

void sleep_until_monotonic(int64_t when_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(when_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(when_ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (interrupt_ends_wait()) return;  // a break or hang-up: the wait ends now
  }
}

// The thread's policy, without the reset-on-fork flag the program sets.
bool runs_at_ordinary_priority() { return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER; }

// Times the calling thread lost its core to another thread.
uint64_t involuntary_switches() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_nivcsw);
}

}  // namespace

// The machine is built on the timing thread, after it took its priority.
Clock::Clock(ClockKind kind, double pass_ns)
    : kind_(kind), pass_ns_(pass_ns), schedule_(kind == ClockKind::real && runs_at_ordinary_priority()) {
  if (kind_ == ClockKind::real) {
    origin_ns_ = monotonic_ns();
    // The kernel may otherwise defer our wake-ups by its default 50 us slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
}

int64_t Clock::real_ns() const { return monotonic_ns() - origin_ns_; }

int64_t Clock::now_ns() const { return kind_ == ClockKind::real ? real_ns() : virtual_ns_; }

int64_t Clock::sample_ns() const { return kind_ == ClockKind::real ? schedule_.sample_ns(real_ns()) : virtual_ns_; }

bool Clock::pause_until(int64_t at_ns) {
  if (kind_ == ClockKind::virtual_time) {
    if (at_ns > virtual_ns_) virtual_ns_ = at_ns;
    return false;
  }
  wait_until(at_ns, false);
  return interrupt_ends_wait();
}

void Clock::advance_ns(int64_t ns) {
  if (kind_ == ClockKind::virtual_time) virtual_ns_ += ns;
}

bool Clock::tick_wait(uint16_t ticks, uint16_t passes) {
  const double t = ticks == 0 ? 65536.0 : ticks;
  const double p = passes == 0 ? 65536.0 : passes;
  const auto length_ns = static_cast<int64_t>(std::llround(t * p * pass_ns_));
  if (kind_ == ClockKind::virtual_time) {
    virtual_ns_ += length_ns;
    return false;
  }
  const int64_t now = real_ns();
  RealSchedule::Edge edge;
  const RealSchedule::Wait wait = schedule_.begin(
      now, length_ns, [this] { return involuntary_switches() > switches_at_wait_; }, edge);
  if (edge.accounted) spin_margin_.record_spin(edge.lost_core);
  if (idle_hook_ && wait.due_ns - now > 4 * kSpinThresholdNs) idle_hook_(wait.due_ns - now);
  wait_until(wait.due_ns, wait.spin);
  schedule_.end(wait.due_ns, real_ns());
  return interrupt_ends_wait();
}

void Clock::wait_until(int64_t deadline_ns, bool spin) {
  // Each pass either sleeps or ends the wait, and a spin starts only within
  // the margin of the deadline: no spin lasts longer than the margin's
  // ceiling, even when the sleep returns early. The margin is fixed for the
  // whole wait, so a wake-up inside it always goes on to spin.
  const int64_t margin = spin ? spin_margin_.margin_ns() : 0;
  // A sleep is a voluntary switch: any involuntary one from here to the edge
  // is the spin or the port work losing the core.
  if (spin) switches_at_wait_ = involuntary_switches();
  for (;;) {
    const int64_t now = real_ns();
    if (now >= deadline_ns || interrupt_ends_wait()) return;
    if (deadline_ns - now <= margin) {
      while (real_ns() < deadline_ns && !interrupt_ends_wait()) {
      }
      return;
    }
    const int64_t wake_ns = deadline_ns - margin;
    sleep_until_monotonic(origin_ns_ + wake_ns);
    const int64_t lateness = real_ns() - wake_ns;
    spin_margin_.record(lateness);
    if (spin && lateness > margin) ++late_wakeups_;
  }
}
