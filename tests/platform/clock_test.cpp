// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/clock.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/modem_lines.h"
#include "platform/serial/serial_ports.h"
#include "tests/support/table.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace {

// Times this thread lost its core to another: a test held off between a wait
// and its reading of the clock cannot expect the reading on schedule.
uint64_t involuntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<uint64_t>(usage.ru_nivcsw);
}

// Runs a measurement on the real clock until one run keeps its core from
// start to end (a loaded host takes it now and then); false if none did.
template <typename Run>
bool run_unpreempted(Run run) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const uint64_t before = involuntary_switches();
    run();
    if (involuntary_switches() == before) return true;
  }
  return false;
}

}  // namespace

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
  // nominal tick end lies exactly 2 ms after the one before. (On a run that
  // kept its core: a thread held off after a wait has its line taken then.)
  int64_t first = 0;
  int64_t last = 0;
  int64_t now = 0;
  bool restarted = false;
  bool preempted = false;  // the work between two waits took a millisecond: that is idle
  if (!run_unpreempted([&] {
        Clock clock(ClockKind::real, 1.0);
        clock.tick_wait(1000, 2000);
        first = clock.sample_ns();
        const uint64_t restarts = clock.schedule_restarts();
        preempted = false;
        for (int i = 0; i < 10; ++i) {
          const int64_t returned = clock.now_ns();
          const int64_t busy_until = returned + 100'000;  // 0.1 ms of screen work
          while (clock.now_ns() < busy_until) {
          }
          preempted = preempted || clock.now_ns() - returned >= Clock::kResyncNs / 2;
          clock.tick_wait(1000, 2000);
        }
        last = clock.sample_ns();
        now = clock.now_ns();
        restarted = clock.schedule_restarts() != restarts;
      })) {
    GTEST_SKIP() << "the host took the core on every run";
  }
  // (A host so busy that a wait woke more than a millisecond late starts the
  // schedule again from there: then the ends lie later, never earlier.)
  if (preempted) {
    EXPECT_GE(last - first, 10 * 2'000'000);
  } else if (!restarted) {
    EXPECT_EQ(last - first, 10 * 2'000'000);
  } else {
    EXPECT_GT(last - first, 10 * 2'000'000 + Clock::kLateRestartNs);
  }
  EXPECT_GE(now, last);
}

TEST(RealClock, SampleTimeIsTheLastTicksNominalEndWhileOnSchedule) {
  // (A thread held off between a wait and its sample has its line taken
  // then: the reading is only exact on a run that kept its core.)
  int64_t first = 0;
  int64_t second = 0;
  bool restarted = false;
  if (!run_unpreempted([&] {
        Clock clock(ClockKind::real, 1.0);
        clock.tick_wait(1, 50'000);  // 50 us
        first = clock.sample_ns();
        const uint64_t restarts = clock.schedule_restarts();
        clock.tick_wait(1, 50'000);
        second = clock.sample_ns();
        restarted = clock.schedule_restarts() != restarts;
      })) {
    GTEST_SKIP() << "the host took the core on every run";
  }
  // Unless the wait woke so late that the schedule started again from its wake-up.
  if (!restarted) {
    EXPECT_EQ(second - first, 50'000);
  } else {
    EXPECT_GT(second - first, 50'000 + Clock::kLateRestartNs);
  }
}

TEST(RealClock, AfterALateWakeEveryLaterWaitLastsItsWholeLength) {
  // The first wait's idle hook holds the thread 150 ms past a 50 ms deadline
  // (a stopped process, a stalled terminal). The key elements after it must
  // not be cut short to catch up: each lasts its whole 4 ms from the nominal
  // end of the one before (the time its lines are sampled at), and that
  // nominal end follows the new schedule, never a deadline long past.
  Clock clock(ClockKind::real, 1.0);
  clock.set_idle_hook([](int64_t slack_ns) {
    const int64_t until = slack_ns + 150'000'000;
    timespec ts{until / 1'000'000'000, until % 1'000'000'000};
    nanosleep(&ts, nullptr);
  });
  clock.tick_wait(1000, 50'000);
  clock.set_idle_hook(nullptr);
  EXPECT_EQ(clock.schedule_restarts(), 1u);
  // A line read now is taken now, not at the deadline 150 ms ago. (Now is
  // read first: a thread held between the two readings only moves the
  // sample later.)
  const int64_t now = clock.now_ns();
  const int64_t restarted = clock.sample_ns();
  EXPECT_GE(restarted, now - Clock::kResyncNs);
  for (int i = 0; i < 5; ++i) {
    const int64_t start = clock.sample_ns();
    clock.note_io(true);  // the key edge
    clock.tick_wait(1000, 4000);
    EXPECT_GE(clock.now_ns() - start, 4'000'000) << "wait " << i << " was cut short";
  }
  // Five whole elements after the restart, or later if the host held a wait.
  EXPECT_GE(clock.sample_ns(), restarted + 5 * 4'000'000);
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
    int64_t nominal = 0;
    int64_t took_ns = 0;
    uint64_t restarts = 0;
    // (On a run that kept its core: a thread held off after a wait has its
    // line taken then, not at the tick's nominal time.)
    if (!run_unpreempted([&] {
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
          nominal = clock.sample_ns() - first;
          took_ns = clock.now_ns() - start;
          restarts = clock.schedule_restarts();
        })) {
      GTEST_SKIP() << "the host took the core on every run";
    }
    if (c.holds) {
      // (Unless the host itself stalled the thread past the bound.)
      if (restarts == 0) {
        EXPECT_EQ(nominal, kTicks * kTickNs);
      }
      EXPECT_LT(took_ns, kTicks * kTickNs + c.stall_ns);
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
