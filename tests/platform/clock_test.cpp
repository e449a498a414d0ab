// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/clock.h"
#include "platform/pc.h"
#include "platform/serial/modem_lines.h"
#include "platform/serial/serial_ports.h"
#include "tests/support/table.h"

#include <sched.h>
#include <time.h>

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

TEST(VirtualClock, MovesOnlyInsideTickWaitByTicksTimesPassesTimesPassLength) {
  Clock clock(ClockKind::virtual_time, 1000.0);
  EXPECT_EQ(clock.now_ns(), 0);
  clock.tick_wait(3, 7);
  EXPECT_EQ(clock.now_ns(), 21'000);
  EXPECT_EQ(clock.now_ns(), 21'000);
}

TEST(VirtualClock, CountOfZeroRuns65536Times) {
  expect_table<std::tuple<uint16_t, uint16_t>, int64_t>(
      {{{0, 1}, 65536}, {{1, 0}, 65536}, {{0, 0}, int64_t{65536} * 65536}}, [](uint16_t ticks, uint16_t passes) {
        Clock clock(ClockKind::virtual_time, 1.0);
        clock.tick_wait(ticks, passes);
        return clock.now_ns();
      });
}

TEST(VirtualClock, RoundsOncePerCallToTheNanosecond) {
  // 993 passes of 1000000/993 ns are one millisecond to the nanosecond, every time.
  Clock clock(ClockKind::virtual_time, 1'000'000.0 / 993.0);
  for (int i = 0; i < 30000; ++i) clock.tick_wait(1, 993);
  EXPECT_EQ(clock.now_ns(), 30'000'000'000);
  // A fractional length rounds per call, not per tick: 3 x 0.4 ns is 1 ns.
  Clock fine(ClockKind::virtual_time, 0.4);
  fine.tick_wait(3, 1);
  EXPECT_EQ(fine.now_ns(), 1);
}

class MillisecondClock : public MachineTest {};

TEST_F(MillisecondClock, IsInterfaceTimeInWholeMillisecondsTruncated) {
  EXPECT_EQ(clock_ms(), 0u);
  m().clock.advance_ns(999'999);
  EXPECT_EQ(clock_ms(), 0u);
  m().clock.advance_ns(1);
  EXPECT_EQ(clock_ms(), 1u);
  tick_wait(30000, 993);
  EXPECT_EQ(clock_ms(), 30001u);
}

TEST(RealClock, KeepsItsScheduleAcrossShortWorkBetweenWaits) {
  // A little work between 2 ms waits does not push the schedule back: each
  // nominal tick end lies exactly 2 ms after the one before.
  Clock clock(ClockKind::real, 1.0);
  clock.tick_wait(1000, 2000);
  const int64_t first = clock.sample_ns();
  const uint64_t restarts = clock.schedule_restarts();
  bool preempted = false;  // the work between two waits took a millisecond: that is idle
  for (int i = 0; i < 10; ++i) {
    const int64_t returned = clock.now_ns();
    const int64_t busy_until = returned + 100'000;  // 0.1 ms of screen work
    while (clock.now_ns() < busy_until) {
    }
    preempted = preempted || clock.now_ns() - returned >= Clock::kResyncNs / 2;
    clock.tick_wait(1000, 2000);
  }
  // (A host so busy that a wait woke more than a millisecond late starts the
  // schedule again from there: then the ends lie later, never earlier.)
  if (preempted) {
    EXPECT_GE(clock.sample_ns() - first, 10 * 2'000'000);
  } else if (clock.schedule_restarts() == restarts) {
    EXPECT_EQ(clock.sample_ns() - first, 10 * 2'000'000);
  } else {
    EXPECT_GT(clock.sample_ns() - first, 10 * 2'000'000 + Clock::kLateRestartNs);
  }
  EXPECT_GE(clock.now_ns(), clock.sample_ns());
}

TEST(RealClock, SampleTimeIsTheLastTicksNominalEndWhileOnSchedule) {
  Clock clock(ClockKind::real, 1.0);
  clock.tick_wait(1, 50'000);  // 50 us
  const int64_t first = clock.sample_ns();
  const uint64_t restarts = clock.schedule_restarts();
  clock.tick_wait(1, 50'000);
  const int64_t second = clock.sample_ns();
  // Unless the wait woke so late that the schedule started again from its wake-up.
  if (clock.schedule_restarts() == restarts) {
    EXPECT_EQ(second - first, 50'000);
  } else {
    EXPECT_GT(second - first, 50'000 + Clock::kLateRestartNs);
  }
}

TEST(RealClock, AfterALateWakeEveryLaterWaitLastsItsWholeLength) {
  // The first wait's idle hook holds the thread 150 ms past a 50 ms deadline
  // (a stopped process, a stalled terminal). The waits after it must not be
  // cut short to catch up: each lasts its nominal 4 ms, less at most the
  // wake-up lateness the schedule takes out of the next element.
  Clock clock(ClockKind::real, 1.0);
  clock.set_idle_hook([](int64_t slack_ns) {
    const int64_t until = slack_ns + 150'000'000;
    timespec ts{until / 1'000'000'000, until % 1'000'000'000};
    nanosleep(&ts, nullptr);
  });
  clock.tick_wait(1000, 50'000);
  clock.set_idle_hook(nullptr);
  EXPECT_EQ(clock.schedule_restarts(), 1u);
  // A line read now is taken now, not at the deadline 150 ms ago.
  EXPECT_GE(clock.sample_ns(), clock.now_ns() - Clock::kResyncNs);
  for (int i = 0; i < 5; ++i) {
    const int64_t before = clock.now_ns();
    clock.tick_wait(1000, 4000);
    EXPECT_GE(clock.now_ns() - before, 4'000'000 - Clock::kLateRestartNs) << "wait " << i << " was cut short";
  }
  // The sample time follows the new schedule, never a deadline long past.
  EXPECT_GE(clock.sample_ns(), clock.now_ns() - Clock::kResyncNs);
}

TEST(RealClock, AKeyEdgeHeldUpAfterItsWaitIsOwedNotCutFromTheNextElement) {
  // The thread is held 300 us between a 5 ms wait's return and its key edge
  // (the port write). The element after the edge still lasts its 5 ms, less
  // the usual port work and one repayment; before, it lost the 300 us.
  for (const int64_t hold_ns : {300'000, 600'000}) {
    SCOPED_TRACE(hold_ns);
    Clock clock(ClockKind::real, 1.0);
    clock.tick_wait(1000, 5000);
    const int64_t held_until = clock.now_ns() + hold_ns;
    while (clock.now_ns() < held_until) {
    }
    // The edge as the test sees it, taken before the port write: a thread
    // preempted in between only makes the element longer.
    const int64_t edge = clock.now_ns();
    clock.note_io(true);
    clock.tick_wait(1000, 5000);
    const int64_t element = clock.now_ns() - edge;
    // (A host that wakes the thread late only makes the element longer; the
    // debt's arithmetic is checked exactly in its own tests.)
    EXPECT_GE(element, 5'000'000 - Clock::kEdgeWorkNs - ScheduleDebt::kRepayNs);
  }
}

class RealClockMachine : public MachineTest {
 protected:
  void SetUp() override {
    MachineSettings s = test_settings();
    s.clock = ClockKind::real;
    s.pass_ns = 1.0;
    boot(s);
  }
};

TEST_F(RealClockMachine, AKeyEdgeHeldUpInsideThePortWriteIsOwedToo) {
  // The thread is held 300 us inside the key line's port write, after the
  // program wrote and before the line changed (the host stalled in the
  // port's dispatch). The element after that edge, between the two changes
  // the interface records, still lasts its 5 ms, less the usual port work and
  // one repayment; before, it lost the 300 us.
  constexpr uint16_t kMcr = SIM_KEY_BASE + UART_MCR;
  bool hold = false;
  m().ports.set_tracer([&](const PortAccess& a) {
    if (!hold || !a.write || a.port != kMcr) return;
    const int64_t until = m().clock.now_ns() + 300'000;
    while (m().clock.now_ns() < until) {
    }
  });
  tick_wait(1000, 5000);
  port_write(kMcr, MCR_DTR);
  tick_wait(1000, 5000);
  hold = true;
  port_write(kMcr, 0);
  hold = false;
  tick_wait(1000, 5000);
  port_write(kMcr, MCR_DTR);
  m().ports.set_tracer(nullptr);  // before any early return: it holds a local
  const std::vector<LineEdge>& edges = sim_key_edges();
  ASSERT_EQ(edges.size(), 3u);
  // (A host that wakes the thread late only makes the element longer.)
  EXPECT_GE(edges[2].at_ns - edges[1].at_ns, 5'000'000 - Clock::kEdgeWorkNs - ScheduleDebt::kRepayNs);
}

TEST(RealClock, ListeningWaitsCatchUpAfterAStallAndWaitsAfterAWriteStartAgain) {
  // The receiver's ticks (1.5 ms, only a line read between them) with the
  // thread stalled once between two of them. Listening, the schedule holds
  // through a stall up to Clock::kListenCatchUpNs, so the ticks counted
  // follow the time that passed; after a port write, or past that bound, the
  // schedule starts again from the stall's end, as a key element's does.
  struct Case {
    const char* what;
    bool write;
    int64_t stall_ns;
    bool holds;
  };
  const Case cases[] = {
      {"listening, 30 ms stall", false, 30'000'000, true},
      {"a port written before each wait", true, 30'000'000, false},
      {"listening, stall past the bound", false, Clock::kListenCatchUpNs + 20'000'000, false},
  };
  constexpr uint16_t kTickPasses = 1500;
  constexpr int64_t kTickNs = 1'500'000;
  constexpr int kTicks = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clock clock(ClockKind::real, 1000.0);  // a pass of 1 us
    clock.tick_wait(1, kTickPasses);
    const int64_t first = clock.sample_ns();
    const int64_t start = clock.now_ns();
    for (int i = 0; i < kTicks; ++i) {
      if (i == 20) {
        const timespec ts{static_cast<time_t>(c.stall_ns / 1'000'000'000),
                          static_cast<long>(c.stall_ns % 1'000'000'000)};
        nanosleep(&ts, nullptr);
      }
      if (c.write) clock.note_io(true);
      clock.tick_wait(1, kTickPasses);
    }
    const int64_t nominal = clock.sample_ns() - first;
    if (c.holds) {
      // (Unless the host itself stalled the thread past the bound.)
      if (clock.schedule_restarts() == 0) {
        EXPECT_EQ(nominal, kTicks * kTickNs);
      }
      EXPECT_LT(clock.now_ns() - start, kTicks * kTickNs + c.stall_ns);
    } else {
      EXPECT_GT(nominal, kTicks * kTickNs + c.stall_ns - kTickNs);
    }
  }
}

TEST(RealClock, AtOrdinaryPriorityKeyElementsHeldOffTwiceStopTheSpinsForAWhile) {
  // The idle hook holds the thread 2 ms past two 25 ms deadlines, as a busy
  // host does to a thread of ordinary priority: its next waits only sleep.
  // Ordinary as the program makes it, its threads reset to ordinary on fork.
  sched_param ordinary{};
  ASSERT_EQ(sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary), 0);
  Clock clock(ClockKind::real, 1000.0);
  int held = 0;
  clock.set_idle_hook([&held](int64_t slack_ns) {
    if (held++ >= 2) return;
    const int64_t until = slack_ns + 2'000'000;
    const timespec ts{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
    nanosleep(&ts, nullptr);
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(clock.spin_margin_ns(), 0) << "wait " << i;
    clock.note_io(true);  // the key edge
    clock.tick_wait(1, 25'000);
  }
  clock.note_io(true);
  clock.tick_wait(1, 25'000);
  EXPECT_GE(clock.schedule_restarts(), 2u);
  EXPECT_GE(clock.preempted_spins(), 2u);
  EXPECT_EQ(clock.spin_margin_ns(), 0);
}
