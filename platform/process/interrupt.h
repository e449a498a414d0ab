// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's break, hang-up and job control, as the thread that times
// the key line sees them.
//
// SIGINT (Ctrl-C, Ctrl-Break: the PC's break) and SIGHUP (the terminal is
// gone) end the program at once, wherever it is: the handler drops every
// output line and latches them off (platform/process/line_latch.h), wakes the
// timing thread out of its sleep, and the timing thread ends the program from
// its next wait, key wait or idle point. Inside an InterruptHold (the
// calibration's tone, which nothing may cut short) they take effect at the
// first interrupt_poll after it.
//
// SIGTSTP, SIGTTIN and SIGTTOU drop the lines, give the terminal its own
// settings back and stop the process; SIGCONT (after them or after SIGSTOP)
// takes the terminal back and has the screen redrawn. The timing thread lets
// the lines go up again at its next element, whose schedule starts afresh
// (the wait that spanned the stop wakes late).
#pragma once

enum class Interrupt { none, hangup, brk };

// Installs the handlers; the calling thread is the timing thread. Signals
// that land on another thread wake it with interrupt_wake_signal().
void interrupt_install();
void interrupt_remove();

// Async-signal-safe, any thread: as if the signal had come (a hang-up seen as
// EIO or end of file on the terminal, a break seen by a reader). The first wins.
void interrupt_request(Interrupt what);

// Nothing pending, nothing held, the lines free (a new machine; tests).
void interrupt_reset();

// What is pending (for the program's state, nothing is cleared).
Interrupt interrupt_pending();
// True when a pending interrupt should cut the current wait short.
bool interrupt_ends_wait();

// The timing thread's check: ends the program (status 1, after a break a line
// saying so) when a break or hang-up is pending and not held; after a stop and
// continue, lets the lines go up again.
void interrupt_poll();

// While one lives, a break or hang-up waits (the lines are still dropped at
// once), and so does a stop: it is made when the last hold ends.
struct InterruptHold {
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// What the terminal's owner does meanwhile is the line guard's
// (platform/process/line_guard.h): a break, hang-up or continue runs its wake
// hooks (a blocked key wait, the screen writer), a stop its stop hooks after
// the lines are dropped, a continue its resume hooks.

// The note after the program ends on a break.
inline constexpr const char* kBreakNote = "wavequiver: stopped by Ctrl-C (break); the key line was released";

// Wakes the timing thread from a sleep (its handler does nothing).
int interrupt_wake_signal();
