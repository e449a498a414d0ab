// SPDX-License-Identifier: GPL-3.0-or-later
// The interface clock: one time line, in nanoseconds since the machine started,
// shared by the busy-loop ticks, the millisecond clock, the serial lines, the
// recording and the speaker.
//
// Two kinds, each a part of its own:
//   real    - RealClock (real_clock.h), the host's steady clock. tick_wait keeps an absolute deadline
//             (RealSchedule), so port and screen work between waits does not
//             accumulate; it sleeps most of a long wait and spins only its
//             last stretch, as long as the host's recent wake-ups were late
//             (SpinMargin). A key edge that still came late is owed, not cut
//             from the next element (ScheduleDebt).
//   virtual - VirtualClock (virtual_clock.h): time moves only inside tick_wait, by exactly
//             ticks x passes x pass length, rounded once per call to the
//             nanosecond. Tests run a 30-second tone in microseconds.
//
// The clock ends nothing: a wait cut short by a break or hang-up says so,
// and its caller ends the program.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "platform/clock/pass_length.h"
#include "platform/clock/real_clock.h"
#include "platform/clock/steady_host.h"
#include "platform/clock/virtual_clock.h"

enum class ClockKind { real, virtual_time };

using RealClock = BasicRealClock<SteadyHost>;

// The one clock every device and the face hold: a real or a virtual part,
// chosen when it is made, behind the same calls.
class Clock {
 public:
  Clock(ClockKind kind, double pass_ns);

  ClockKind kind() const {
    return std::holds_alternative<RealClock>(part_) ? ClockKind::real : ClockKind::virtual_time;
  }
  double pass_ns() const { return pass_ns_; }

  // Interface time now.
  int64_t now_ns() const {
    return std::visit([](const auto& c) { return c.now_ns(); }, part_);
  }

  // The time at which a line read at this moment counts as taken: on the real
  // clock, the nominal end of the last tick while the caller is still on its
  // schedule (a few microseconds of work after the wait); otherwise now. Lines
  // with a timestamped history are read at this time, so a sample lands on its
  // tick's nominal time even when the host woke the process late.
  int64_t sample_ns() const {
    return std::visit([](const auto& c) { return c.sample_ns(); }, part_);
  }

  // The busy-wait countdown: ticks x passes passes, a count of 0 meaning
  // 65536. True: a pending break or hang-up cut the wait short (the caller
  // ends the program).
  bool tick_wait(uint16_t ticks, uint16_t passes) {
    const int64_t length_ns = tick_wait_length_ns(ticks, passes, pass_ns_);
    return std::visit([length_ns](auto& c) { return c.tick_wait(length_ns); }, part_);
  }

  // Waits, keying nothing, until interface time at_ns: the virtual clock
  // moves there, the real one sleeps. The next tick_wait starts a schedule of
  // its own. True: a pending break or hang-up cut the wait short.
  bool pause_until(int64_t at_ns) {
    return std::visit([at_ns](auto& c) { return c.pause_until(at_ns); }, part_);
  }

  // Real clock only: runs before a long wait's sleep, with the time to spare.
  // The presenter uses it to show the screen without touching element timing.
  void set_idle_hook(std::function<void(int64_t slack_ns)> hook) {
    if (RealClock* r = std::get_if<RealClock>(&part_)) r->set_idle_hook(std::move(hook));
  }

  // A port was read or written. On the real clock the next wait after idle
  // starts its schedule here, at the element's edge, not after the work that
  // followed it.
  void note_io(bool wrote) {
    std::visit([wrote](auto& c) { c.note_io(wrote); }, part_);
  }

  // The output lines change now: interface time for their record. On the
  // real clock this is also the port write's time, so a key edge held up
  // between the program's write and the lines' change (a stall of the host in
  // the port's dispatch) is owed as one held up before the write is.
  int64_t note_line_change() {
    return std::visit([](auto& c) { return c.note_line_change(); }, part_);
  }

  // Virtual clock only: move time on by hand (tests).
  void advance_ns(int64_t ns) {
    if (VirtualClock* v = std::get_if<VirtualClock>(&part_)) v->advance_ns(ns);
  }

  static constexpr int64_t kResyncNs = RealSchedule::kResyncNs;
  static constexpr int64_t kLateRestartNs = RealSchedule::kLateRestartNs;
  static constexpr int64_t kListenCatchUpNs = RealSchedule::kListenCatchUpNs;
  static constexpr int64_t kSpinThresholdNs = RealSchedule::kSpinThresholdNs;
  static constexpr int64_t kEdgeWorkNs = RealSchedule::kEdgeWorkNs;

  // Real clock: the spin margin of the next long wait, and how many sleeps so
  // far woke up later than the margin they were given (each one a late edge).
  // The virtual clock never sleeps, spins or restarts: 0 for each.
  int64_t spin_margin_ns() const { return real_or_zero(&RealClock::spin_margin_ns); }
  uint64_t late_wakeups() const { return real_or_zero(&RealClock::late_wakeups); }
  // Key elements that lost their core to another thread before their edge
  // (or, at ordinary priority, woke so late their schedule restarted).
  uint64_t preempted_spins() const { return real_or_zero(&RealClock::preempted_spins); }
  // Waits that woke more than kLateRestartNs late (or ran the debt past it)
  // and started the schedule again.
  uint64_t schedule_restarts() const { return real_or_zero(&RealClock::schedule_restarts); }

 private:
  template <class T>
  T real_or_zero(T (RealClock::*read)() const) const {
    const RealClock* r = std::get_if<RealClock>(&part_);
    return r ? (r->*read)() : T{0};
  }

  double pass_ns_;
  std::variant<VirtualClock, RealClock> part_;
};
