// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/clock.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <cmath>

#include "platform/process/interrupt.h"

namespace {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_monotonic(int64_t when_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(when_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(when_ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (interrupt_ends_wait()) return;  // a break or hang-up: the wait ends now
  }
}

// Times the calling thread lost its core to another thread.
uint64_t involuntary_switches() {
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_nivcsw);
}

}  // namespace

Clock::Clock(ClockKind kind, double pass_ns) : kind_(kind), pass_ns_(pass_ns) {
  if (kind_ == ClockKind::real) {
    origin_ns_ = monotonic_ns();
    // The kernel may otherwise defer our wake-ups by its default 50 us slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The machine is built on the timing thread, after it took its priority.
    ordinary_ = (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER;
  }
}

int64_t Clock::real_ns() const { return monotonic_ns() - origin_ns_; }

int64_t Clock::now_ns() const { return kind_ == ClockKind::real ? real_ns() : virtual_ns_; }

int64_t Clock::sample_ns() const {
  if (kind_ != ClockKind::real) return virtual_ns_;
  const int64_t now = real_ns();
  if (returned_ns_ >= 0 && now - returned_ns_ < kResyncNs && nominal_ns_ <= now) return nominal_ns_;
  return now;
}

void Clock::advance_ns(int64_t ns) {
  if (kind_ == ClockKind::virtual_time) virtual_ns_ += ns;
}

void Clock::tick_wait(uint16_t ticks, uint16_t passes) {
  const double t = ticks == 0 ? 65536.0 : ticks;
  const double p = passes == 0 ? 65536.0 : passes;
  const auto length_ns = static_cast<int64_t>(std::llround(t * p * pass_ns_));
  if (kind_ == ClockKind::virtual_time) {
    interrupt_poll();
    virtual_ns_ += length_ns;
    return;
  }
  // Between two elements: a break or hang-up ends the program here, and after
  // a stop and continue the lines go back up for this element.
  interrupt_poll();
  const int64_t now = real_ns();
  const bool spin = length_ns >= kSpinThresholdNs;
  // A listening wait after another keeps its schedule through a stall.
  const bool listening = !spin && !wrote_since_wait_;
  const bool holds = listening && listened_;
  wrote_since_wait_ = false;
  // On schedule: continue from the last nominal end, so the work done since
  // it is taken out of this wait. After idle (a key wait, screen work): start anew.
  const int64_t resync_ns = holds ? kListenCatchUpNs : kResyncNs;
  if (returned_ns_ < 0 || now - returned_ns_ >= resync_ns) {
    const bool io_since_return = io_ns_ > returned_ns_ && now - io_ns_ < kResyncNs;
    nominal_ns_ = io_since_return ? io_ns_ : now;
    debt_.clear();
  } else if (spun_ && spin) {
    account_edge(now);  // one key element after another: the edge between them
  }
  spun_ = false;
  nominal_ns_ += length_ns;
  const int64_t due_ns = nominal_ns_ + debt_.start_wait();
  if (idle_hook_ && due_ns - now > 4 * kSpinThresholdNs) idle_hook_(due_ns - now);
  wait_until(due_ns, spin);
  returned_ns_ = real_ns();
  if (interrupt_ends_wait()) interrupt_poll();  // cut short: the program ends here
  // Woken late: a long wait's edge is owed and repaid over the next elements.
  // Far too late: this element ends now, stretched, and the next one counts
  // from here. (Work between waits cannot make a deadline late by more than
  // the margin: past kResyncNs it starts a new schedule above.)
  if (debt_.end_wait(returned_ns_ - due_ns, spin, holds ? kListenCatchUpNs : kLateRestartNs)) {
    nominal_ns_ = returned_ns_;
    ++schedule_restarts_;
    // An ordinary thread's key element a millisecond late: other threads held
    // the core, as surely as when they preempt its spin.
    held_off_ = spin && ordinary_;
  }
  spun_ = spin;
  listened_ = listening;
}

void Clock::account_edge(int64_t now_ns) {
  // Preempted between the wait's start and now: the spin or the edge's port
  // work lost the core to another thread.
  spin_margin_.record_spin(involuntary_switches() > switches_at_wait_ || held_off_);
  held_off_ = false;
  // The edge is the last port access since the wait returned, taken when the
  // line changed. Held up past the usual port work, it came late as surely as
  // a late wake-up does.
  if (io_ns_ <= returned_ns_ || io_ns_ > now_ns) return;
  const int64_t held_ns = io_ns_ - returned_ns_ - kEdgeWorkNs;
  if (held_ns > 0 && debt_.add_late_edge(held_ns)) {
    nominal_ns_ = io_ns_;  // far too late: the next element counts from the edge
    ++schedule_restarts_;
  }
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
