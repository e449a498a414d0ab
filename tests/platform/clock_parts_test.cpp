// SPDX-License-Identifier: GPL-3.0-or-later
// The clock's two parts alone: the real one's waiting on a scripted host
// (exact, whatever the machine running the tests is doing), the virtual one's
// time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock/real_clock.h"
#include "platform/clock/virtual_clock.h"
#include "tests/support/table.h"

namespace {

constexpr int64_t kUs = 1'000;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// A host whose time passes only as the clock looks at it (a nanosecond a
// reading) and sleeps, whose sleeps wake when the script says, and whose
// breaks and lost cores come at set host times.
struct Script {
  int64_t now = 7'000 * kMs;
  std::deque<int64_t> wake_offsets;  // each sleep wakes this long after its target (negative: early); then on time
  std::vector<int64_t> sleeps;       // the host times the sleeps were asked to end at
  int64_t stop_at = kNever;          // a break is pending from this host time on
  int64_t switch_at = kNever;        // the thread loses its core once, at this host time
};

struct ScriptedHost {
  Script* s;
  int64_t now_ns() const { return ++s->now; }
  void sleep_until(int64_t host_ns) const {
    s->sleeps.push_back(host_ns);
    int64_t wake = host_ns;
    if (!s->wake_offsets.empty()) {
      wake += s->wake_offsets.front();
      s->wake_offsets.pop_front();
    }
    if (s->stop_at < wake) wake = s->stop_at;  // the break's signal ends the sleep
    if (wake > s->now) s->now = wake;
  }
  uint64_t involuntary_switches() const { return s->now >= s->switch_at ? 1 : 0; }
  bool stop_asked() const { return s->now >= s->stop_at; }
};

using ScriptedClock = BasicRealClock<ScriptedHost>;

// Whole microseconds, rounded: the few nanoseconds the clock's own readings
// take on the scripted host drop out.
int64_t us(int64_t ns) { return std::llround(static_cast<double>(ns) / kUs); }

}  // namespace

TEST(ScriptedRealClock, ALongWaitSleepsToItsMarginAndSpinsTheRestAShortOneOnlySleeps) {
  // The first wait of a clock, at the margin a clock starts with. Out: how
  // many sleeps, where the first was to end, where the wait returned (both
  // against the deadline, us), sleeps that woke past their margin, restarts.
  constexpr int64_t kMargin = SpinMargin::kInitialNs / kUs;
  using Out = std::tuple<size_t, int64_t, int64_t, uint64_t, uint64_t>;
  expect_table<std::tuple<int64_t, int64_t>, Out>(
      {
          {{48 * kMs, 0}, {1, -kMargin, 0, 0, 0}},
          {{48 * kMs, 200 * kUs}, {1, -kMargin, 0, 0, 0}},                // late, but inside the margin
          {{48 * kMs, 700 * kUs}, {1, -kMargin, 200, 1, 0}},              // past it: the edge is late
          {{48 * kMs, 1'600 * kUs}, {1, -kMargin, 1'100, 1, 1}},          // past kLateRestartNs: a new schedule
          {{48 * kMs, -10 * kMs}, {2, -kMargin, 0, 0, 0}},                // woke early: sleeps again
          {{RealSchedule::kSpinThresholdNs, 0}, {1, -kMargin, 0, 0, 0}},  // just long enough to spin
          {{RealSchedule::kSpinThresholdNs - 1, 0}, {1, 0, 0, 0, 0}},     // only sleeps, to the deadline
          {{1'500 * kUs, 300 * kUs}, {1, 0, 300, 0, 0}},                  // a listening tick's lateness is no late edge
          {{1'500 * kUs, -1 * kMs}, {2, 0, 0, 0, 0}},
          {{200 * kUs, 0}, {1, 0, 0, 0, 0}},  // shorter than the margin, still a sleep
      },
      [](int64_t length_ns, int64_t wake_offset_ns) {
        Script s;
        s.wake_offsets = {wake_offset_ns};
        ScriptedClock clock(false, ScriptedHost{&s});
        const int64_t origin = s.now;
        const int64_t due = clock.now_ns() + length_ns;
        const bool stopped = clock.tick_wait(length_ns);
        EXPECT_FALSE(stopped);
        return Out{s.sleeps.size(), us(s.sleeps.at(0) - origin - due), us(clock.now_ns() - due), clock.late_wakeups(),
                   clock.schedule_restarts()};
      });
}

TEST(ScriptedRealClock, TheIdleHookGetsTheSlackOfAWaitLongerThanFourSpinThresholds) {
  // -1: not called.
  expect_table<int64_t, int64_t>(
      {
          {4 * RealSchedule::kSpinThresholdNs, -1},
          {4 * RealSchedule::kSpinThresholdNs + 1, 4 * RealSchedule::kSpinThresholdNs + 1},
          {48 * kMs, 48 * kMs},
          {1'500 * kUs, -1},
      },
      [](int64_t length_ns) {
        Script s;
        ScriptedClock clock(false, ScriptedHost{&s});
        int64_t slack = -1;
        size_t sleeps_before_hook = 0;
        clock.set_idle_hook([&](int64_t slack_ns) {
          slack = slack_ns;
          sleeps_before_hook = s.sleeps.size();
        });
        clock.tick_wait(length_ns);
        EXPECT_EQ(sleeps_before_hook, 0u) << "the hook runs before the wait sleeps";
        return slack;
      });
}

TEST(ScriptedRealClock, ABreakEndsAWaitWhenItIsAskedForAndTheWaitSaysSo) {
  // A 48 ms key element, or a pause to 48 ms, with a break pending from a
  // given time after its start (us; -1: before it began). Out: the stop was
  // reported, and when the wait returned after its start (us).
  using Out = std::tuple<bool, int64_t>;
  expect_table<std::tuple<std::string, int64_t>, Out>(
      {
          {{"tick_wait", -1}, {true, 0}},
          {{"tick_wait", 10'000}, {true, 10'000}},  // in the sleep
          {{"tick_wait", 47'800}, {true, 47'800}},  // in the spin
          {{"tick_wait", kNever}, {false, 48'000}},
          {{"pause_until", -1}, {true, 0}},
          {{"pause_until", 10'000}, {true, 10'000}},
          {{"pause_until", kNever}, {false, 48'000}},
      },
      [](const std::string& wait, int64_t stop_us) {
        Script s;
        ScriptedClock clock(false, ScriptedHost{&s});
        const int64_t origin = s.now;
        const int64_t start = clock.now_ns();
        s.stop_at = stop_us == kNever ? kNever : origin + start + stop_us * kUs;
        const bool stopped = wait == "tick_wait" ? clock.tick_wait(48 * kMs) : clock.pause_until(start + 48 * kMs);
        return Out{stopped, us(clock.now_ns() - start)};
      });
}

TEST(ScriptedRealClock, AKeyElementThatLostItsCoreBeforeItsEdgeIsCountedAtTheNext) {
  // Two key elements of 48 ms, each begun by its key edge; the thread loses
  // its core once, at a given time after the first began (us; -1: before).
  // 2 us of port work lie between the first wait's return and the second edge.
  // Out: the spins counted as preempted once the second began.
  expect_table<int64_t, uint64_t>(
      {
          {-1, 0},      // before the first wait: not the element's
          {10'000, 1},  // in its sleep
          {48'001, 1},  // in the port work after it, before the edge
          {kNever, 0},
      },
      [](int64_t switch_us) {
        Script s;
        ScriptedClock clock(false, ScriptedHost{&s});
        const int64_t origin = s.now;
        const int64_t start = clock.now_ns();
        s.switch_at = switch_us == kNever ? kNever : origin + start + switch_us * kUs;
        clock.note_io(true);
        clock.tick_wait(48 * kMs);
        s.now += 2 * kUs;
        clock.note_io(true);
        clock.tick_wait(48 * kMs);
        return clock.preempted_spins();
      });
}

TEST(ScriptedRealClock, EachSleepsLatenessIsTakenFromItsWakeTimeAndSetsTheMargin) {
  // Enough key elements to adapt, each sleep waking 100 us late: the margin
  // is that lateness and half again plus the headroom, and never a late edge.
  Script s;
  ScriptedClock clock(false, ScriptedHost{&s});
  for (size_t i = 0; i < SpinMargin::kMinSamples; ++i) s.wake_offsets.push_back(100 * kUs);
  for (size_t i = 0; i < SpinMargin::kMinSamples; ++i) {
    clock.note_io(true);
    clock.tick_wait(48 * kMs);
  }
  EXPECT_EQ(us(clock.spin_margin_ns()), 100 + 50 + us(SpinMargin::kHeadroomNs));
  EXPECT_EQ(clock.late_wakeups(), 0u);
  EXPECT_EQ(s.sleeps.size(), SpinMargin::kMinSamples);
}

TEST(ScriptedRealClock, InterfaceTimeStartsAtZeroAndALineChangeIsTakenWhenItHappens) {
  Script s;
  s.now = 123'456 * kMs;
  ScriptedClock clock(false, ScriptedHost{&s});
  EXPECT_LT(clock.now_ns(), kUs);
  s.now += 5 * kMs;  // the program's work
  EXPECT_EQ(us(clock.note_line_change()), 5'000);
}

TEST(VirtualClockAlone, MovesByExactlyWhatItIsToldAndNeverBack) {
  // Steps: t = a wait of that many ns, p = a pause to that time, a = advance.
  // Out: interface time, the sample time and a line change's time after them.
  using Step = std::tuple<char, int64_t>;
  using Out = std::tuple<int64_t, int64_t, int64_t>;
  expect_table<std::vector<Step>, Out>(
      {
          {{}, {0, 0, 0}},
          {{{'t', 48 * kMs}, {'t', 1}}, {48 * kMs + 1, 48 * kMs + 1, 48 * kMs + 1}},
          {{{'p', 10 * kMs}}, {10 * kMs, 10 * kMs, 10 * kMs}},
          {{{'t', 20 * kMs}, {'p', 10 * kMs}}, {20 * kMs, 20 * kMs, 20 * kMs}},  // a pause never goes back
          {{{'a', 5}, {'p', 5}, {'t', 0}}, {5, 5, 5}},
          {{{'a', 3 * kMs}, {'t', 2 * kMs}, {'p', 6 * kMs}}, {6 * kMs, 6 * kMs, 6 * kMs}},
      },
      [](const std::vector<Step>& steps) {
        VirtualClock clock;
        for (const auto& [op, ns] : steps) {
          clock.note_io(true);  // changes nothing on this clock
          if (op == 't') {
            EXPECT_FALSE(clock.tick_wait(ns));
          }
          if (op == 'p') {
            EXPECT_FALSE(clock.pause_until(ns));
          }
          if (op == 'a') clock.advance_ns(ns);
        }
        return Out{clock.now_ns(), clock.sample_ns(), clock.note_line_change()};
      });
}
