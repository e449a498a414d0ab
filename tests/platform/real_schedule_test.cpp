// SPDX-License-Identifier: GPL-3.0-or-later
// The real clock's schedule, on made-up host times: each row a script of
// port accesses and waits (when each began and returned), and the deadline
// the schedule gave its last wait.
#include "platform/clock/real_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kUs = 1'000;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kKey = 48 * kMs;     // a key element: long enough to spin
constexpr int64_t kTick = 1500 * kUs;  // a receiver's tick: it only sleeps

struct Step {
  enum Kind { wait, write, read } kind;
  int64_t at_ns;        // wait: when it began; write, read: when the port was touched
  int64_t length_ns;    // wait only
  int64_t returned_ns;  // wait only; -1: at its deadline
  bool lost_core;       // wait only: what the host says of the element before
};

Step wait(int64_t at, int64_t length, int64_t returned = -1, bool lost_core = false) {
  return {Step::wait, at, length, returned, lost_core};
}
Step write(int64_t at) { return {Step::write, at, 0, 0, false}; }
Step read(int64_t at) { return {Step::read, at, 0, 0, false}; }

struct Row {
  const char* what;
  bool ordinary;
  std::vector<Step> steps;
  int64_t last_due_ns;
  uint64_t restarts;
};

}  // namespace

TEST(RealSchedule, EachWaitIsDueWhereTheScheduleSays) {
  const Row rows[] = {
      {"a first wait counts from now", false, {wait(7 * kMs, kKey)}, 55 * kMs, 0},
      {"short work between waits is taken out of the next one",
       false,
       {wait(0, kKey), write(kKey + 3 * kUs), wait(kKey + 200 * kUs, kKey)},
       2 * kKey,
       0},
      {"after idle a new schedule starts at the key edge that began it",
       false,
       {wait(0, kKey), write(kKey + 5 * kMs), wait(kKey + 5 * kMs + 300 * kUs, kKey)},
       kKey + 5 * kMs + kKey,
       0},
      {"after idle with no port touched, from now",
       false,
       {wait(0, kKey), wait(kKey + 5 * kMs, kKey)},
       kKey + 5 * kMs + kKey,
       0},
      {"a key element woken 2 ms late stretches, and the next counts from its wake-up",
       false,
       {wait(0, kKey, kKey + 2 * kMs), write(kKey + 2 * kMs + 3 * kUs), wait(kKey + 2 * kMs + 10 * kUs, kKey)},
       kKey + 2 * kMs + kKey,
       1},
      {"a key element woken 0.3 ms late is owed, less one repayment",
       false,
       {wait(0, kKey, kKey + 300 * kUs), write(kKey + 303 * kUs), wait(kKey + 310 * kUs, kKey)},
       2 * kKey + 300 * kUs - ScheduleDebt::kRepayNs,
       0},
      {"an edge held up 300 us after its wait returned is owed too",
       false,
       {wait(0, kKey), write(kKey + 305 * kUs), wait(kKey + 310 * kUs, kKey)},
       2 * kKey + 300 * kUs - ScheduleDebt::kRepayNs,
       0},
      {"an edge held up past the resync time starts a new schedule at the edge",
       false,
       {wait(0, kKey), write(kKey + 2 * kMs), wait(kKey + 2 * kMs + 10 * kUs, kKey)},
       kKey + 2 * kMs + kKey,
       0},
      {"edges owed past a millisecond in all start the next element at the last edge",
       false,
       {wait(0, kKey), write(kKey + 605 * kUs), wait(kKey + 610 * kUs, kKey), write(2 * kKey + 598 * kUs + 605 * kUs),
        wait(2 * kKey + 598 * kUs + 610 * kUs, kKey)},
       2 * kKey + 598 * kUs + 605 * kUs + kKey,
       1},
      {"listening ticks keep their schedule through a 100 ms stall",
       false,
       {wait(0, kTick), read(kTick + 10 * kUs), wait(kTick + 20 * kUs, kTick, 100 * kMs), read(100 * kMs),
        wait(100 * kMs + 10 * kUs, kTick)},
       3 * kTick,
       0},
      {"a tick after a port write starts again after the stall",
       false,
       {wait(0, kTick), wait(kTick + 20 * kUs, kTick, 100 * kMs), write(100 * kMs),
        wait(100 * kMs + 10 * kUs, kTick, 100 * kMs + 20 * kUs), wait(100 * kMs + 30 * kUs, kTick)},
       100 * kMs + 20 * kUs + kTick,
       1},
  };
  for (const Row& row : rows) {
    RealSchedule schedule(row.ordinary);
    int64_t due = -1;
    for (const Step& s : row.steps) {
      if (s.kind != Step::wait) {
        schedule.note_io(s.at_ns, s.kind == Step::write);
        continue;
      }
      RealSchedule::Edge edge;
      due = schedule
                .begin(
                    s.at_ns, s.length_ns, [&] { return s.lost_core; }, edge)
                .due_ns;
      schedule.end(due, s.returned_ns < 0 ? due : s.returned_ns);
    }
    EXPECT_EQ(due, row.last_due_ns) << row.what;
    EXPECT_EQ(schedule.restarts(), row.restarts) << row.what;
  }
}

TEST(RealSchedule, ALineIsTakenAtItsTicksNominalEndOnlyWhileOnSchedule) {
  RealSchedule schedule(false);
  RealSchedule::Edge edge;
  const int64_t due = schedule
                          .begin(
                              0, kTick, [] { return false; }, edge)
                          .due_ns;
  schedule.end(due, due + 40 * kUs);  // woke 40 us late, as a sleep does
  EXPECT_EQ(schedule.sample_ns(due + 45 * kUs), due);
  EXPECT_EQ(schedule.sample_ns(due + 40 * kUs + RealSchedule::kResyncNs), due + 40 * kUs + RealSchedule::kResyncNs);
  EXPECT_EQ(schedule.sample_ns(due - kUs), due - kUs);  // never a time still to come
}

// Only the edge between two key elements is looked at; at ordinary priority
// an element that woke so late its schedule restarted counts as having lost
// its core, whatever the host's count says.
TEST(RealSchedule, TheEdgeBetweenKeyElementsSaysWhetherItLostItsCore) {
  struct Case {
    bool ordinary;
    int64_t first_returned_late_ns;
    bool host_says_lost;
    RealSchedule::Edge want;
  };
  const Case cases[] = {
      {false, 0, false, {true, false}},        {false, 0, true, {true, true}},
      {false, 2 * kMs, false, {true, false}},  {true, 2 * kMs, false, {true, true}},
      {true, 300 * kUs, false, {true, false}},
  };
  for (const Case& c : cases) {
    RealSchedule schedule(c.ordinary);
    RealSchedule::Edge edge;
    int64_t due = schedule
                      .begin(
                          0, kKey, [] { return false; }, edge)
                      .due_ns;
    EXPECT_FALSE(edge.accounted);
    schedule.end(due, due + c.first_returned_late_ns);
    const int64_t next = due + c.first_returned_late_ns + 10 * kUs;
    schedule.begin(
        next, kKey, [&] { return c.host_says_lost; }, edge);
    EXPECT_EQ(edge.accounted, c.want.accounted);
    EXPECT_EQ(edge.lost_core, c.want.lost_core) << c.ordinary << " " << c.first_returned_late_ns;
  }
  RealSchedule schedule(false);
  RealSchedule::Edge edge;
  const int64_t due = schedule
                          .begin(
                              0, kTick, [] { return true; }, edge)
                          .due_ns;
  schedule.end(due, due);
  schedule.begin(
      due + 10 * kUs, kKey, [] { return true; }, edge);
  EXPECT_FALSE(edge.accounted) << "a tick before a key element has no key edge";
}
