// SPDX-License-Identifier: GPL-3.0-or-later
// The real clock's schedule: when each wait is due, given when the waits
// began and returned and when the ports were touched. Host time goes in,
// deadlines come out; the clock does the sleeping and spinning.
//
// The schedule is absolute: each wait is due a whole element after the
// nominal end of the one before, so work between waits does not add up. Work
// between two waits longer than kResyncNs (a key wait, screen work) starts a
// new schedule, from the last port access if there was one since (the key
// edge that begins the element), else from now.
//
// Two kinds of wait:
//   key elements  - long enough to spin (kSpinThresholdNs); a key edge that
//                   came late, from a late wake-up or from a hold-up between
//                   the wait and the lines' change, is owed (ScheduleDebt);
//   listening     - short, and no port written since the last wait (the
//                   receiver's ticks); one after another keeps its schedule
//                   through a stall of up to kListenCatchUpNs.
// A wait that woke far too late starts the schedule again from its wake-up.
#pragma once

#include <cstdint>

#include "platform/clock/schedule_debt.h"

class RealSchedule {
 public:
  static constexpr int64_t kResyncNs = 1'000'000;
  static constexpr int64_t kLateRestartNs = ScheduleDebt::kLateRestartNs;
  // A listening wait after another keeps its schedule through a stall of up
  // to this, between the waits or in one: the waits after it return at once
  // until they are on time again, and the lines they read are taken at their
  // ticks' nominal times, so the receiver's count of ticks follows the time
  // that passed. Nothing written waits on them, so no line sees the catch-up;
  // any wait that follows a port write (a key element) starts again instead.
  static constexpr int64_t kListenCatchUpNs = 250'000'000;
  // Waits at least this long spin their last stretch; shorter ones only
  // sleep: their lines are read at nominal times.
  static constexpr int64_t kSpinThresholdNs = 5'000'000;
  // The usual port work between a wait's return and its key edge's line
  // change; an edge held up longer than this after its wait returned is owed.
  static constexpr int64_t kEdgeWorkNs = 5'000;

  // ordinary: the timing thread runs at ordinary priority, where a key
  // element that woke far too late lost its core to other threads.
  explicit RealSchedule(bool ordinary) : ordinary_(ordinary) {}

  // A port was read or written at at_ns.
  void note_io(int64_t at_ns, bool wrote) {
    io_ns_ = at_ns;
    wrote_since_wait_ = wrote_since_wait_ || wrote;
  }

  // The time a line read at now_ns counts as taken: the nominal end of the
  // last tick while the caller is still on its schedule, else now.
  int64_t sample_ns(int64_t now_ns) const {
    const bool on_schedule = returned_ns_ >= 0 && now_ns - returned_ns_ < kResyncNs && nominal_ns_ <= now_ns;
    return on_schedule ? nominal_ns_ : now_ns;
  }

  struct Wait {
    int64_t due_ns;  // host time the wait ends
    bool spin;       // a key element: sleep to the spin margin, then spin
  };
  // What a key element's start learned of the edge before it.
  struct Edge {
    bool accounted = false;  // the wait followed another key element
    bool lost_core = false;  // that element's spin or edge lost its core
  };

  // A wait of length_ns begins at now_ns. lost_core() is asked only when the
  // wait follows another key element: did that one lose its core between its
  // wait's start and now? What was found is in edge.
  template <class LostCore>
  Wait begin(int64_t now_ns, int64_t length_ns, LostCore&& lost_core, Edge& edge);

  // The wait due at due_ns returned at returned_ns. True: it woke so late
  // that the schedule starts again from the wake-up.
  bool end(int64_t due_ns, int64_t returned_ns);

  // How far the key edges are behind the absolute schedule.
  int64_t owed_ns() const { return debt_.owed_ns(); }
  // Waits and edges so late that the schedule started again.
  uint64_t restarts() const { return restarts_; }

 private:
  void account_edge(int64_t now_ns);

  bool ordinary_;
  int64_t nominal_ns_ = 0;         // nominal end of the last tick
  ScheduleDebt debt_;              // how far the key edges are behind nominal
  int64_t returned_ns_ = -1;       // when the last wait returned
  int64_t io_ns_ = -1;             // when a port was last touched
  bool spin_ = false;              // the current wait spins
  bool holds_ = false;             // the current wait keeps its schedule through a stall
  bool spun_ = false;              // the last wait spun to its deadline: its edge follows
  bool listened_ = false;          // the last wait only listened
  bool held_off_ = false;          // the last key element woke so late its schedule restarted
  bool wrote_since_wait_ = false;  // a port was written since the last wait began
  uint64_t restarts_ = 0;
};

template <class LostCore>
RealSchedule::Wait RealSchedule::begin(int64_t now_ns, int64_t length_ns, LostCore&& lost_core, Edge& edge) {
  spin_ = length_ns >= kSpinThresholdNs;
  const bool listening = !spin_ && !wrote_since_wait_;
  holds_ = listening && listened_;
  wrote_since_wait_ = false;
  listened_ = listening;
  edge = Edge{};
  const int64_t resync_ns = holds_ ? kListenCatchUpNs : kResyncNs;
  if (returned_ns_ < 0 || now_ns - returned_ns_ >= resync_ns) {
    const bool io_since_return = io_ns_ > returned_ns_ && now_ns - io_ns_ < kResyncNs;
    nominal_ns_ = io_since_return ? io_ns_ : now_ns;
    debt_.clear();
  } else if (spun_ && spin_) {
    // One key element after another: the edge between them. An ordinary
    // thread's element that woke a millisecond late was held off by other
    // threads as surely as one preempted in its spin.
    edge = Edge{true, lost_core() || held_off_};
    held_off_ = false;
    account_edge(now_ns);
  }
  spun_ = false;
  nominal_ns_ += length_ns;
  return Wait{nominal_ns_ + debt_.start_wait(), spin_};
}
