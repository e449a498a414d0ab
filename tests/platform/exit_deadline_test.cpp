// SPDX-License-Identifier: GPL-3.0-or-later
// The way out's deadline as the interrupts leave it: a terminal that hung up
// is not waited for, and the first interrupt is the one that counts.
#include <gtest/gtest.h>

#include <vector>

#include "platform/process/interrupt.h"
#include "platform/process/monotonic.h"
#include "platform/process/process.h"
#include "tests/support/table.h"

namespace {

int64_t g_left_ns = 0;  // the deadline against the clock, as the teardown saw it

void note_deadline() { g_left_ns = exit_write_deadline_ns() - monotonic_ns(); }

// Whether a way out after these interrupts waits on no output at all.
bool ends_at_once(const std::vector<Interrupt>& interrupts) {
  interrupt_reset();
  for (Interrupt what : interrupts) interrupt_request(what);
  set_exit_teardown(note_deadline);
  set_exit_handler([](int status) { throw ProgramExit{status}; });
  EXPECT_THROW(program_exit(1), ProgramExit);
  set_exit_handler(nullptr);
  set_exit_teardown(nullptr);
  interrupt_reset();
  EXPECT_TRUE(g_left_ns <= 0 || g_left_ns > kExitWriteNs / 2) << g_left_ns;  // at once, or the full wait
  return g_left_ns <= 0;
}

TEST(ExitDeadline, AHangUpThatCameFirstEndsTheWaysOutWaitingAtOnce) {
  expect_table<std::vector<Interrupt>, bool>(
      {
          {{}, false},
          {{Interrupt::hangup}, true},
          {{Interrupt::brk}, false},
          {{Interrupt::brk, Interrupt::hangup}, false},
          {{Interrupt::hangup, Interrupt::brk}, true},
      },
      ends_at_once);
  EXPECT_FALSE(ends_at_once({})) << "a reset forgets the hang-up";
}

}  // namespace
