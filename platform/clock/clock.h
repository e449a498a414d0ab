// SPDX-License-Identifier: GPL-3.0-or-later
// The interface clock: one time line, in nanoseconds since the machine started,
// shared by the busy-loop ticks, the millisecond clock, the serial lines, the
// recording and the speaker.
//
// Two kinds:
//   real    - the host's steady clock. tick_wait keeps an absolute deadline, so
//             port and screen work between waits does not accumulate; it sleeps
//             most of a long wait and spins only its last stretch, as long as
//             the host's recent wake-ups were late (SpinMargin). A key edge
//             that still came late is owed, not cut from the next element
//             (ScheduleDebt).
//   virtual - time moves only inside tick_wait, by exactly
//             ticks x passes x pass length, rounded once per call to the
//             nanosecond. Tests run a 30-second tone in microseconds.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock/schedule_debt.h"
#include "platform/clock/spin_margin.h"

enum class ClockKind { real, virtual_time };

class Clock {
 public:
  Clock(ClockKind kind, double pass_ns);

  ClockKind kind() const { return kind_; }
  double pass_ns() const { return pass_ns_; }

  // Interface time now.
  int64_t now_ns() const;

  // The time at which a line read at this moment counts as taken: on the real
  // clock, the nominal end of the last tick while the caller is still on its
  // schedule (a few microseconds of work after the wait); otherwise now. Lines
  // with a timestamped history are read at this time, so a sample lands on its
  // tick's nominal time even when the host woke the process late.
  int64_t sample_ns() const;

  // The busy-wait countdown: ticks x passes passes, a count of 0 meaning 65536.
  void tick_wait(uint16_t ticks, uint16_t passes);

  // Real clock only: runs before a long wait's sleep, with the time to spare.
  // The presenter uses it to show the screen without touching element timing.
  void set_idle_hook(std::function<void(int64_t slack_ns)> hook) { idle_hook_ = std::move(hook); }

  // A port was read or written. On the real clock the next wait after idle
  // starts its schedule here, at the element's edge, not after the work that
  // followed it.
  void note_io(bool wrote) {
    if (kind_ != ClockKind::real) return;
    io_ns_ = real_ns();
    wrote_since_wait_ = wrote_since_wait_ || wrote;
  }

  // The output lines change now: interface time for their record. On the
  // real clock this is also the port write's time, so a key edge held up
  // between the program's write and the lines' change (a stall of the host in
  // the port's dispatch) is owed as one held up before the write is.
  int64_t note_line_change() {
    if (kind_ != ClockKind::real) return virtual_ns_;
    io_ns_ = real_ns();
    return io_ns_;
  }

  // Virtual clock only: move time on by hand (tests).
  void advance_ns(int64_t ns);

  // Work between two waits longer than this starts a new schedule from now.
  static constexpr int64_t kResyncNs = 1'000'000;
  // A wait whose deadline is found past by more than this (the process was
  // stopped, preempted or stalled), or whose key edges have come late by more
  // than this in all, starts the schedule again from now: the late element is
  // stretched and no element after it is cut short to catch up. Within it, a
  // late key edge is repaid a little per element (ScheduleDebt).
  static constexpr int64_t kLateRestartNs = ScheduleDebt::kLateRestartNs;
  // A wait that only listens (too short to spin, and no port written since
  // the last wait: the receiver's ticks) after another such wait keeps its
  // schedule through a stall of up to this, between the waits or in one: the
  // waits after it return at once until they are on time again, and the
  // lines they read are taken at their ticks' nominal times, so the
  // receiver's count of ticks follows the time that passed. Nothing written
  // waits on them, so no line sees the catch-up; any wait that follows a port
  // write (a key element) starts again after a stall instead.
  static constexpr int64_t kListenCatchUpNs = 250'000'000;
  // Real waits at least this long sleep to the spin margin before their
  // deadline, then spin; shorter ones only sleep: their lines are read at
  // nominal times.
  static constexpr int64_t kSpinThresholdNs = 5'000'000;
  // The port work between a wait's return and its key edge's line change
  // takes 3 to 9 us on the development VM (median 4 to 5 us); an edge held
  // up longer than this after its wait returned is owed as well.
  static constexpr int64_t kEdgeWorkNs = 5'000;

  // Real clock: the spin margin of the next long wait, and how many sleeps so
  // far woke up later than the margin they were given (each one a late edge).
  int64_t spin_margin_ns() const { return spin_margin_.margin_ns(); }
  uint64_t late_wakeups() const { return late_wakeups_; }
  // Key elements that lost their core to another thread before their edge
  // (or, at ordinary priority, woke so late their schedule restarted).
  uint64_t preempted_spins() const { return spin_margin_.preempted_spins(); }
  // Waits that woke more than kLateRestartNs late (or ran the debt past it)
  // and started the schedule again.
  uint64_t schedule_restarts() const { return schedule_restarts_; }

 private:
  int64_t real_ns() const;
  void wait_until(int64_t deadline_ns, bool spin);
  // Called as the next wait starts, on schedule: what happened between the
  // last spin and its edge.
  void account_edge(int64_t now_ns);

  ClockKind kind_;
  double pass_ns_;
  int64_t origin_ns_ = 0;          // host steady time of interface time 0 (real)
  int64_t virtual_ns_ = 0;         // interface time (virtual)
  int64_t nominal_ns_ = 0;         // nominal end of the last tick (real)
  ScheduleDebt debt_;              // how far the key edges are behind nominal (real)
  int64_t returned_ns_ = -1;       // when the last tick_wait returned (real)
  int64_t io_ns_ = -1;             // when a port was last touched (real)
  bool spun_ = false;              // the last wait spun to its deadline: its edge follows
  bool listened_ = false;          // the last wait only listened
  bool ordinary_ = false;          // the timing thread runs at ordinary priority
  bool held_off_ = false;          // the last key element woke so late its schedule restarted
  bool wrote_since_wait_ = false;  // a port was written since the last wait began
  uint64_t switches_at_wait_ = 0;  // involuntary context switches when that wait began
  std::function<void(int64_t)> idle_hook_;
  SpinMargin spin_margin_;  // fed every sleep's wake-up lateness (real)
  uint64_t late_wakeups_ = 0;
  uint64_t schedule_restarts_ = 0;
};
