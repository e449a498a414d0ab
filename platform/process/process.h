// SPDX-License-Identifier: GPL-3.0-or-later
// Program exit and the heap, as the program sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Ends the program with a status. Tears the machine down first (every output
// line dropped, the recording flushed, the terminal restored with the last
// screen left visible), then runs the exit handler, which in a real run ends
// the process and in tests throws ProgramExit.
[[noreturn]] void program_exit(int status);

struct ProgramExit {
  int status;
};

// Replaces what program_exit does after teardown; the default calls _exit.
// Tests install one that throws ProgramExit, and keep the machine (see below).
void set_exit_handler(std::function<void(int status)> handler);
// When set, program_exit leaves the machine installed so a test can inspect it.
void set_keep_machine_on_exit(bool keep);
// What program_exit tears down first: the installed machine sets its own.
void set_exit_teardown(void (*teardown)());

// A line for standard error after the program has ended (after the terminal is
// restored): program_exit prints every note once the machine is torn down,
// without ever blocking: what standard error has not taken by the way out's
// deadline is dropped.
void add_exit_note(const std::string& line);
// Takes the notes not printed yet (tests).
std::vector<std::string> take_exit_notes();

// Everything written on the way out (the last screen, the terminal's settings
// put back, the notes) is written by this time at the latest, on the steady
// clock in nanoseconds: kExitWriteNs after program_exit began (before it,
// kExitWriteNs from now); after a hang-up, the moment it began: a terminal
// that is gone is not waited for. What is not taken by then is dropped.
int64_t exit_write_deadline_ns();
inline constexpr int64_t kExitWriteNs = 1'000'000'000;
// Whether the program ends on a hang-up (its terminal gone): told by the
// break and hang-up handling (platform/process/interrupt.h) when a hang-up is
// the interrupt that wins, and cleared with it. Async-signal-safe.
void set_exit_on_hangup(bool hung_up);
