// SPDX-License-Identifier: GPL-3.0-or-later
// The real clock: interface time is the host's steady time since the clock
// was made. A wait keeps the absolute schedule RealSchedule works out; a long
// one sleeps to the spin margin before its deadline (SpinMargin, fed every
// sleep's lateness) and spins the rest, a short one only sleeps.
//
// The host is a parameter so that the waiting can be driven by a scripted
// host in tests; the program's is SteadyHost (steady_host.h). A Host has
//   int64_t now_ns()                  host time, monotonic
//   void sleep_until(int64_t host_ns) returns at host_ns or later, or sooner
//                                     once stop_asked() holds
//   uint64_t involuntary_switches()   times this thread lost its core so far
//   bool stop_asked()                 a break or hang-up ends the wait
// All are called on the timing thread alone; now_ns() and stop_asked() are
// what the spin runs on, so they must be cheap and must not block.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/clock/real_schedule.h"
#include "platform/clock/spin_margin.h"

template <class Host>
class BasicRealClock {
 public:
  // ordinary: the timing thread runs at ordinary priority (see RealSchedule).
  explicit BasicRealClock(bool ordinary, Host host = Host{})
      : host_(std::move(host)), origin_ns_(host_.now_ns()), schedule_(ordinary) {}

  int64_t now_ns() const { return host_.now_ns() - origin_ns_; }
  int64_t sample_ns() const { return schedule_.sample_ns(now_ns()); }
  void note_io(bool wrote) { schedule_.note_io(now_ns(), wrote); }
  int64_t note_line_change() {
    const int64_t at_ns = now_ns();
    schedule_.note_io(at_ns, false);
    return at_ns;
  }

  // A wait of length_ns on the schedule. True: a stop was asked for (it may
  // have cut the wait short).
  bool tick_wait(int64_t length_ns);
  // Sleeps until interface time at_ns, off the schedule. True: a stop was
  // asked for.
  bool pause_until(int64_t at_ns) {
    wait_until(at_ns, false);
    return host_.stop_asked();
  }

  // Runs before a wait with more than 4 x kSpinThresholdNs to spare, with the
  // time to spare.
  void set_idle_hook(std::function<void(int64_t slack_ns)> hook) { idle_hook_ = std::move(hook); }

  int64_t spin_margin_ns() const { return spin_margin_.margin_ns(); }
  uint64_t late_wakeups() const { return late_wakeups_; }
  uint64_t preempted_spins() const { return spin_margin_.preempted_spins(); }
  uint64_t schedule_restarts() const { return schedule_.restarts(); }

  Host& host() { return host_; }

 private:
  // Returns at the deadline, or sooner once a stop is asked for.
  void wait_until(int64_t deadline_ns, bool spin);

  Host host_;
  int64_t origin_ns_;              // host time of interface time 0
  RealSchedule schedule_;          // when each wait is due
  uint64_t switches_at_wait_ = 0;  // involuntary switches when the last spinning wait began
  std::function<void(int64_t)> idle_hook_;
  SpinMargin spin_margin_;  // fed every sleep's wake-up lateness
  uint64_t late_wakeups_ = 0;
};

template <class Host>
bool BasicRealClock<Host>::tick_wait(int64_t length_ns) {
  const int64_t now = now_ns();
  RealSchedule::Edge edge;
  const RealSchedule::Wait wait = schedule_.begin(
      now, length_ns, [this] { return host_.involuntary_switches() > switches_at_wait_; }, edge);
  if (edge.accounted) spin_margin_.record_spin(edge.lost_core);
  if (idle_hook_ && wait.due_ns - now > 4 * RealSchedule::kSpinThresholdNs) idle_hook_(wait.due_ns - now);
  wait_until(wait.due_ns, wait.spin);
  schedule_.end(wait.due_ns, now_ns());
  return host_.stop_asked();
}

template <class Host>
void BasicRealClock<Host>::wait_until(int64_t deadline_ns, bool spin) {
  // Each pass either sleeps or ends the wait, and a spin starts only within
  // the margin of the deadline: no spin lasts longer than the margin's
  // ceiling, even when the sleep returns early. The margin is fixed for the
  // whole wait, so a wake-up inside it always goes on to spin.
  const int64_t margin = spin ? spin_margin_.margin_ns() : 0;
  // A sleep is a voluntary switch: any involuntary one from here to the edge
  // is the spin or the port work losing the core.
  if (spin) switches_at_wait_ = host_.involuntary_switches();
  for (;;) {
    const int64_t now = now_ns();
    if (now >= deadline_ns || host_.stop_asked()) return;
    if (deadline_ns - now <= margin) {
      while (now_ns() < deadline_ns && !host_.stop_asked()) {
      }
      return;
    }
    const int64_t wake_ns = deadline_ns - margin;
    host_.sleep_until(origin_ns_ + wake_ns);
    const int64_t lateness = now_ns() - wake_ns;
    spin_margin_.record(lateness);
    if (spin && lateness > margin) ++late_wakeups_;
  }
}
