// SPDX-License-Identifier: GPL-3.0-or-later
// The last things done when the program is killed by a signal or crashes:
// the line guard's fatal hooks run once, stage by stage
// (platform/process/line_guard.h: the lines dropped, the files finished, the
// terminal's settings and a visible cursor given back, the notes told), and
// the signal is raised again with its default action.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

// The terminal to restore on a signal: settings go back on in_fd, reset bytes to out_fd.
void emergency_arm_terminal(int in_fd, int out_fd, const termios& saved);
void emergency_disarm_terminal();
// What puts the terminal's attributes, character set and cursor back (the
// encoding's restore bytes; at most kEmergencyRestoreBytes are kept). Set
// before arming: the handler reads it without locking.
void emergency_set_restore_bytes(const std::string& bytes);
inline constexpr size_t kEmergencyRestoreBytes = 128;
// Where the cursor goes on an emergency exit, kept up to date by the screen
// writer: row (0-based), then a line end if line_end.
void emergency_set_exit_cursor(int row, bool line_end);
// Writes the reset bytes and restores the settings (async-signal-safe).
void emergency_restore_terminal();
// The same for a stop: the terminal stays armed for the next time.
void emergency_suspend_terminal();

// The lines printed after exit (exit notes), kept ready for a death by signal:
// the handler writes them to the notes descriptor once the terminal is back.
// Not from a signal handler, but for emergency_write_notes.
void emergency_add_note(std::string_view line);
void emergency_clear_notes();
// Where the notes go: the program's own standard error while fd 2 is sent elsewhere.
void emergency_set_notes_fd(int fd);
int emergency_notes_fd();
// Writes the notes not written yet (async-signal-safe).
void emergency_write_notes();

// Installs the handler for SIGINT, SIGTERM, SIGQUIT, SIGHUP, the fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) and every
// other signal that ends a process by default (SIGPIPE, SIGALRM, SIGUSR1,
// SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF), with every signal blocked while it
// runs; while installed, the terminal's restore and the notes are the line
// guard's fatal hooks of their stages. (SIGINT and SIGHUP are then taken over
// by platform/process/interrupt: the break and the hang-up end the program in
// an orderly way, at once.) SIGXFSZ is ignored: a write past the file-size
// limit fails with EFBIG like any other write error. The remove puts back each
// action found (platform/process/signal_action.h).
void emergency_install_signal_handlers();
void emergency_remove_signal_handlers();
