// SPDX-License-Identifier: GPL-3.0-or-later
// The table of hooks that drop the lines, each test on a table of its own:
// the order hooks run in, what a handle's end does, and a full table.
#include "platform/process/line_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/table.h"

namespace {

struct Mark {
  std::string* log;
  char id;
};

void log_mark(void* context) {
  const auto* m = static_cast<const Mark*>(context);
  *m->log += m->id;
}

GuardStage stage_of(char c) {
  switch (c) {
    case 'l': return GuardStage::lines;
    case 'f': return GuardStage::files;
    case 't': return GuardStage::terminal;
    case 'n': return GuardStage::notes;
    default: return GuardStage::late_notes;
  }
}

// Plays a script on a fresh table and tells which hooks a fatal event ran, in
// order. Each letter registers the next hook (ids 0, 1, 2...) at its stage:
// l lines, f files, t terminal, n notes, z late notes; for the latch event
// when upper case. "-N" drops hook N's registration.
std::string fatal_order(const std::string& script) {
  LineGuard guard;
  std::string log;
  std::vector<std::unique_ptr<Mark>> marks;
  std::vector<LineGuard::Registration> held;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '-') {
      held[static_cast<size_t>(script[++i] - '0')].reset();
      continue;
    }
    const bool latch = c >= 'A' && c <= 'Z';
    marks.push_back(std::make_unique<Mark>(Mark{&log, static_cast<char>('0' + marks.size())}));
    held.push_back(guard.add(latch ? GuardEvent::latch : GuardEvent::fatal,
                             stage_of(static_cast<char>(latch ? c - 'A' + 'a' : c)), log_mark, marks.back().get()));
  }
  guard.run(GuardEvent::fatal);
  return log;
}

TEST(LineGuard, HooksRunStageByStageAndInTheOrderTheyCameWithinOne) {
  expect_table<std::string, std::string>(
      {
          {"", ""},
          {"lftnz", "01234"},
          {"zntfl", "43210"},  // registered backwards, run in stage order
          {"fflf", "2013"},    // lines first, the files as they came
          {"ttlt", "2013"},    // the terminal after the lines
          {"zn", "10"},        // the late notes after the notes they follow
          {"lLlF", "02"},      // the latch's hooks are not the fatal event's
          {"l-0", ""},         // dropped: never runs
          {"lll-1l", "023"},   // the new one takes the freed slot but came last
          {"ff-0-1ff", "23"},  // slots freed and taken again
          {"lf-0l", "21"},     // a line registered late still goes before the files
      },
      fatal_order);
}

TEST(LineGuard, AHookRunsEachTimeItsEventDoes) {
  LineGuard guard;
  std::string log;
  Mark m{&log, 'r'};
  const auto reg = guard.add(GuardEvent::latch, GuardStage::lines, log_mark, &m);
  guard.run(GuardEvent::latch);
  guard.run(GuardEvent::redrive);
  guard.run(GuardEvent::latch);
  EXPECT_EQ(log, "rr");
}

TEST(LineGuard, AMovedHandleKeepsTheHookAndItsEndDropsIt) {
  LineGuard guard;
  std::string log;
  Mark a{&log, 'a'};
  Mark b{&log, 'b'};
  LineGuard::Registration outer;
  {
    LineGuard::Registration inner = guard.add(GuardEvent::fatal, GuardStage::lines, log_mark, &a);
    outer = std::move(inner);
    EXPECT_FALSE(inner.active());
  }  // the moved-from handle's end takes nothing with it
  guard.run(GuardEvent::fatal);
  EXPECT_EQ(log, "a");
  outer = guard.add(GuardEvent::fatal, GuardStage::lines, log_mark, &b);  // a's hook goes
  guard.run(GuardEvent::fatal);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(guard.size(), 1u);
  outer.reset();
  guard.run(GuardEvent::fatal);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(guard.size(), 0u);
}

TEST(LineGuard, AFullTableRefusesTheNextHookAtOnceAndKeepsTheOthers) {
  LineGuard guard;
  std::string log;
  Mark m{&log, '.'};
  std::vector<LineGuard::Registration> held;
  for (size_t i = 0; i < LineGuard::kCapacity; ++i)
    held.push_back(guard.add(GuardEvent::fatal, GuardStage::lines, log_mark, &m));
  Mark late{&log, '!'};
  EXPECT_THROW((void)guard.add(GuardEvent::fatal, GuardStage::files, log_mark, &late), LineGuardFull);
  guard.run(GuardEvent::fatal);
  EXPECT_EQ(log, std::string(LineGuard::kCapacity, '.'));
  held[7].reset();  // room again
  held[7] = guard.add(GuardEvent::fatal, GuardStage::files, log_mark, &late);
  log.clear();
  guard.run(GuardEvent::fatal);
  EXPECT_EQ(log, std::string(LineGuard::kCapacity - 1, '.') + "!");
}

// A hook's context may be gone the moment its handle is: the handle's end
// waits for a run that already took the hook.
struct Alive {
  std::atomic<bool> entered{false};
  std::atomic<bool> alive{true};
  std::atomic<int>* dead_calls;
};

void check_alive(void* context) {
  auto* a = static_cast<Alive*>(context);
  a->entered.store(true);
  for (int i = 0; i < 300'000; ++i) {  // long enough for the handle's end to come meanwhile
    if (!a->alive.load()) {
      a->dead_calls->fetch_add(1);
      return;
    }
  }
}

TEST(LineGuard, AHandleEndsOnlyOnceNoRunIsCallingItsHook) {
  LineGuard guard;
  std::atomic<int> dead_calls{0};
  std::atomic<bool> stop{false};
  std::thread runner([&] {
    while (!stop.load()) {
      guard.run(GuardEvent::latch);
      std::this_thread::yield();  // a gap between runs for the handle ends to take
    }
  });
  std::vector<std::unique_ptr<Alive>> contexts;  // kept, so a late call reads "dead", not freed memory
  for (int i = 0; i < 100; ++i) {
    contexts.push_back(std::make_unique<Alive>());
    Alive& a = *contexts.back();
    a.dead_calls = &dead_calls;
    auto reg = guard.add(GuardEvent::latch, GuardStage::lines, check_alive, &a);
    while (!a.entered.load()) {
    }  // a run is calling it now
    reg.reset();
    a.alive.store(false);
  }
  stop.store(true);
  runner.join();
  EXPECT_EQ(dead_calls.load(), 0);
}

}  // namespace
